// Filters for the writer tests: a source whose pins deliver the samples a test
// pushes (as a live source does: only what arrives, on the test's thread),
// and two small writers on the framework, each with a recording sink.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "recording_sink.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/outputpin.h"
#include "writer/adv_renderer.h"

namespace BS {

// The graph errors of a pin that stopped receiving data.
inline constexpr HRESULT kVideoInputTimedOut = static_cast<HRESULT>(0x80040701);
inline constexpr HRESULT kAudioInputTimedOut = static_cast<HRESULT>(0x80040702);

// Media types of the pushed streams: H.264 video and AAC audio (each sample
// becomes one unit), and PCM audio for the merged-audio start.
CMediaType H264Type();
CMediaType AacType();
CMediaType PcmType(WORD bitsPerSample, DWORD sampleRate, WORD channels);

class PushPin;

class PushSource : public CBaseFilter {
 public:
  // One output pin per type, named "Out 0", "Out 1", ...
  explicit PushSource(const std::vector<CMediaType>& types);
  ~PushSource() override;

  int GetPinCount() override { return static_cast<int>(pins_.size()); }
  CBasePin* GetPin(int n) override;
  IPin* OutputPin(int n);

  // Delivers one sample of `size` bytes on the pin's streaming path, with
  // `decode` as its media time when given; the answer is the downstream pin's.
  HRESULT Push(int pin, LONG size, REFERENCE_TIME start, bool sync = true,
               std::optional<REFERENCE_TIME> decode = std::nullopt);
  HRESULT PushEndOfStream(int pin);

 private:
  CCritSec lock_;
  std::vector<PushPin*> pins_;  // owned
};

// A writer on CBaseRenderer with one input pin per name, whose sink is a
// RecordingSink that gets one track per connected pin.
class TestWriter : public CBaseRenderer {
 public:
  explicit TestWriter(const std::vector<std::wstring>& pinNames);

  HRESULT SetProp(REFGUID, void*) override { return E_INVALIDARG; }
  HRESULT GetProp(REFGUID, void*) override { return E_FAIL; }
  HRESULT PrepareRendering() override;
  HRESULT StartRendering() override;
  // Video and audio are taken.
  HRESULT CheckMediaType(const CMediaType* type, int pinIndex) override;
  HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) override;

  RecordingSink& Sink() { return *static_cast<RecordingSink*>(data_sink_.get()); }
  CInputPin* Input(int n) { return PinAt(n); }
  void SetLive(bool live) { live_mode_ = live; }
  void SetAudioDelayMs(double delay) { audio_delay_ = delay; }
  int start_count = 0;
};

// A writer on CAdvRenderer whose main and audio sinks are RecordingSinks.
class TestAdvWriter : public CAdvRenderer {
 public:
  TestAdvWriter(int videoPins, int audioPins);

  HRESULT SetProp(REFGUID, void*) override { return S_OK; }
  HRESULT GetProp(REFGUID, void*) override { return E_FAIL; }
  HRESULT GetLiveMode(BOOL* live) override;
  HRESULT GetAudioDelay(LONG* milliseconds) override;
  HRESULT CheckMediaType(const CMediaType* type, int pinIndex) override;
  HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) override;
  int OpenSink() override { return data_sink_->Open(nullptr) ? 1 : 0; }
  bool OpenAudioSink(CPureSink* mainSink, int bitsPerSample, int sampleRate, int videoTracks, int channels) override;
  CBaseTrackData* CreateAudioTrackData() override { return new CBaseTrackData(); }

  RecordingSink& Sink() { return *static_cast<RecordingSink*>(data_sink_.get()); }
  RecordingSink& AudioSink() { return *static_cast<RecordingSink*>(audio_sink_.get()); }
  CInputPin* Input(int n) { return PinAt(n); }
  bool IsAudioSplit() const { return split_audio_; }

  struct AudioSinkOpening {
    int bits_per_sample = 0;
    int sample_rate = 0;
    int video_tracks = 0;
    int channels = 0;
  } audio_sink_opening;
};

// A filter graph manager with the helpers the tests share. COM is
// initialised on the test's thread for the fixture's lifetime.
class GraphFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void AddFilter(IBaseFilter* filter, const wchar_t* name);
  void Connect(IPin* output, IPin* input);
  // Waits (bounded) for an event of `code`, skipping others; its first
  // parameter goes to `param1`. False when none came in time.
  bool WaitForEvent(LONG code, LONG milliseconds, LONG_PTR* param1 = nullptr);

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
};

}  // namespace BS
