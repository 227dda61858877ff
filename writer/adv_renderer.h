// A writer base filter with "Video %d" and "Audio %d" pins that can route its
// audio pins to a second sink, which merges them into one PCM track of the
// main sink (when more than one audio pin is connected), and that takes the
// writer mode through ISinkMode.
//
// Threads and locks: as CBaseRenderer. The audio sink has its own locks; the
// start of rendering takes the main sink's lock and, inside it, the audio
// sink's while adding tracks.
#pragma once

#include "writer/base_renderer.h"

namespace BS {

class CAdvRenderer : public CBaseRenderer, public ISinkMode {
 public:
  // Creates the video pins, then the audio pins; *result becomes
  // E_OUTOFMEMORY when a pin cannot be made (the others are still made).
  CAdvRenderer(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result, int videoPins,
               int audioPins);
  DECLARE_IUNKNOWN

  // ISinkMode, then the base renderer's interfaces.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT Receive(IMediaSample* sample, int pinIndex) override;
  // The pin's queued units in whichever sink holds its track (the watchdog asks).
  int GetQueuedCount(int pinIndex) override { return GetPinQueuedCount(pinIndex); }
  HRESULT EndOfStream(int pinIndex) override;
  void SetTrackActive(int pinIndex, bool active) override;
  void WaitForTrack(int pinIndex, CEventHandle* event) override;
  // Opens the sinks and adds the tracks (called by Pause from stopped).
  HRESULT PrepareRendering() override;
  HRESULT StartRendering() override { return S_OK; }
  // The audio sink first, then the main sink.
  bool StopRendering(bool sendEndOfStream) override;

  // The pin's queued access units in the sink its track lives in.
  virtual int GetPinQueuedCount(int pinIndex);
  // Opens the main sink: 0 failure, 1 success; any other value adds the
  // tracks and then fails the start.
  virtual int OpenSink() = 0;
  // Opens the audio sink that merges the audio pins into the main sink's
  // audio track.
  virtual bool OpenAudioSink(CPureSink* mainSink, int bitsPerSample, int sampleRate, int videoTracks, int channels) = 0;
  // Track data of one audio pin's track in the audio sink.
  virtual CBaseTrackData* CreateAudioTrackData() = 0;

  // ISinkMode setters; the getters are the writer's.
  HRESULT SetLiveMode(BOOL live) override;
  HRESULT SetAudioDelay(LONG milliseconds) override;

  // Keeps the time-outs and hands them to every pin.
  void SetTimeoutParams(const TimeoutParams& params);

 protected:
  // The pin's track in the audio sink (connected audio pins before it), or -1
  // when its samples go to the main sink.
  int AudioTrackIndex(int pinIndex);
  bool IsAudioSinkOpen() { return audio_sink_ && audio_sink_->IsInited(); }

  std::unique_ptr<CPureSink> audio_sink_;  // created by the writer next to the main sink
  bool split_audio_allowed_ = true;
  std::atomic<bool> split_audio_{false};  // decided at each start of rendering
  TimeoutParams timeouts_;

 private:
  void CreatePins(int count, int firstIndex, const wchar_t* nameFormat, HRESULT* result);
  // Adds the main sink's tracks, and with split audio the audio sink's; false
  // when a track cannot be added.
  bool AddTracks();
  bool AddMergedAudioTracks(int videoTracks);
  void FailRendering();
};

}  // namespace BS
