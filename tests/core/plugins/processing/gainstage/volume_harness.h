// The volume filter between a push source and a probe renderer in a paused
// graph, with a level callback that records what the filter reports: a
// buffer pushed in comes out at the renderer, its levels at the callback.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/plugins/processing/gainstage/audio_volume.h"
#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace processingtest {

// 16- or 8-bit PCM at 48 kHz unless told.
CMediaType PcmType(int channels, int bitsPerSample, DWORD rate = 48000, bool extensible = false);

// Records the level callbacks of one registration.
class LevelRecorder {
 public:
  static void Callback(void* context, AudioLevels levels);
  // Waits (bounded) until `count` callbacks came; false when they did not.
  bool WaitForCalls(int count);
  int Calls();
  AudioLevels Last();
  std::vector<void*> Contexts();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AudioLevels> levels_;
  std::vector<void*> contexts_;
};

class VolumeGraphTest : public GraphTest {
 protected:
  void SetUp() override;
  // Clears the callbacks first: a callback pass may still be on its way to the recorder.
  void TearDown() override;
  // Source -> volume -> renderer with that input type, then paused.
  void Connect(const CMediaType& input, LONG bufferBytes = 65536);
  // Pushes the samples (8-bit values as bytes, else 16-bit) and returns what
  // the renderer received for them.
  std::vector<int> Process(const std::vector<int>& samples, int bitsPerSample);

  Held<AudioVolume> volume{new AudioVolume(nullptr)};
  std::unique_ptr<Held<PushSource>> source;
  Held<ProbeRenderer> renderer{new ProbeRenderer(AnyOf(MEDIATYPE_Audio))};
  LevelRecorder levels;
  REFERENCE_TIME nextTime = 0;
};

}  // namespace processingtest
