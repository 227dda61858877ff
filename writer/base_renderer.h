// The base of every writer filter: a renderer whose input pins turn media
// samples into MediaPacket records for the filter's sink. The sink is opened
// when the graph pauses from stopped (PrepareRendering), started on the first
// run (StartRendering), and flushed and closed on stop or once every pin has
// reached the end of its stream.
//
// Threads: the graph's control thread runs Pause, Run and Stop; upstream
// streaming threads run Receive and EndOfStream through the pins; each pin's
// watchdog thread calls GetState, GetQueuedCount, FlushSink and
// SetTrackActive.
// Locks: the filter lock (state changes, PrepareRendering, StartRendering,
// Stop) and the receive lock (one per filter, shared by its pins: sample
// conversion and hand-over to the sink). A thread holding the filter lock may
// take the receive lock (a pin's Inactive), never the other way round. The
// sink's own locks come after both; nobody waits for the sink's queue while
// holding either. Pause sets the pins' flush events without a lock.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "strmbase/basefilter.h"
#include "writer/input_pin.h"
#include "writer/interfaces.h"
#include "writer/pure_sink.h"

namespace BS {

class CBaseRenderer : public CBaseFilter, public ICodecProp, public IAMFilterMiscFlags {
 public:
  CBaseRenderer(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result);
  ~CBaseRenderer() override;
  DECLARE_IUNKNOWN

  // IAMFilterMiscFlags, ICodecProp, IMediaSeeking and IMediaPosition (through
  // a position pass-through on input pin 0), then the base filter's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IBaseFilter and IMediaFilter
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  // From stopped: PrepareRendering (E_FAIL becomes VFW_E_INVALID_FILE_FORMAT;
  // a failure carries the sink's reason in the error info). With the sink
  // open the pins' flush events are set first, releasing streaming threads
  // held by the sink.
  HRESULT Pause() override;
  // Resets the pins' flush events; on the first run after Pause from stopped
  // sets the start time and calls StartRendering.
  HRESULT Run(REFERENCE_TIME tStart) override;
  // Stops the pins, then flushes (without draining) and closes the sink.
  HRESULT Stop() override;
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IAMFilterMiscFlags: a renderer.
  ULONG GetMiscFlags() override;

  // A pin's sample, converted and handed to the sink.
  virtual HRESULT Receive(IMediaSample* sample, int pinIndex);
  // Queued access units of the pin's track; 0 while the sink is closed.
  virtual int GetQueuedCount(int pinIndex);
  // The last pin to end its stream drains and closes the sink and raises EC_COMPLETE.
  virtual HRESULT EndOfStream(int pinIndex);
  // Called after each packet handed to the sink.
  virtual void OnReceived() {}
  virtual void SetTrackActive(int pinIndex, bool active);
  // Drops what the sink holds (no drain).
  virtual void FlushSink();
  // Back-pressure: holds the pin's streaming thread while its track's queue is
  // long; nothing in live mode.
  virtual void WaitForTrack(int pinIndex, CEventHandle* event);
  // Opens the sink and adds the tracks.
  virtual HRESULT PrepareRendering() = 0;
  virtual HRESULT StartRendering() = 0;
  // Flushes (draining when `sendEndOfStream`) and closes the sink; with
  // `sendEndOfStream` raises EC_COMPLETE. True.
  virtual bool StopRendering(bool sendEndOfStream);
  // `hr` with the sink's reason of its failed open as the caller's error info.
  HRESULT RenderingRefused(HRESULT hr);
  virtual HRESULT CheckMediaType(const CMediaType* type, int pinIndex) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) = 0;
  // The pin's track in the main sink: the number of connected pins before it;
  // -1 for an unconnected pin or an index outside the list.
  virtual int GetTrackIndex(int pinIndex);
  // Wall-clock time of stream time zero, ms since 1970 (kNoTime when unset).
  virtual LONGLONG GetStartTime() { return start_time_; }
  virtual void SetStartTime(LONGLONG time) { start_time_ = time; }

  // Helpers for the writers.
  bool HasVideoInput();
  bool HasAudioInput();
  CInputPin* GetFirstVideoPin();
  CInputPin* GetFirstAudioPin();
  int GetConnectedPinCount();
  // False for an unconnected pin, else the format of its connection.
  bool GetPinTrackFormat(TrackFormat* format, int pinIndex);
  bool IsSinkOpen() { return data_sink_ && data_sink_->IsInited(); }
  bool IsLiveMode() const { return live_mode_; }
  // The sink's failure was reported this run: the writer takes no more data.
  bool SinkFailureReported() const { return abort_raised_; }
  CCritSec* ReceiveLock() { return &receive_lock_; }

 protected:
  CInputPin* PinAt(int pinIndex);
  // Fills `packet` with the sample's times in ms and a view of its bytes,
  // valid while the sample is held (the packet owns nothing).
  void ConvertDataFromMediaSample(IMediaSample* sample, int pinIndex, MediaPacket* packet);
  // The checks every Receive starts with, then the sample as a packet; false
  // with the answer for the pin in `result` when there is nothing to hand on.
  bool PacketToReceive(IMediaSample* sample, int pinIndex, MediaPacket* packet, HRESULT* result);
  // Adds the audio delay (truncated) to both times of a packet that has them.
  void AddAudioDelay(MediaPacket* packet);
  // Whether the main sink's output still takes data. An output lost for good
  // (a stream whose reconnection gave up) raises EC_ERRORABORT once per run
  // and counts as complete (EC_COMPLETE), and Receive answers S_FALSE from
  // then on: the writer wants no more, which upstream filters and tees take
  // as the end of this branch only.
  bool CheckNetworkStatus(const wchar_t* logText);
  // What Receive answers for a sample the sink took.
  HRESULT ReceivedAnswer(const wchar_t* logText) { return CheckNetworkStatus(logText) ? S_OK : S_FALSE; }
  // Whether a sink failed (its output is not ready): checked before it is closed.
  static bool SinkFailed(CPureSink* sink);
  // The end of a stream the sinks have finished: EC_COMPLETE, or, when a sink
  // failed on the way, EC_ERRORABORT unless a Receive raised it already (a
  // failure met while the sink wrote its last units has no later Receive).
  void NotifyStreamEnd(bool sinkFailed);
  // One pin's stream ended; the last one stops rendering.
  void PinStreamEnded();

  CCritSec filter_lock_;
  CCritSec receive_lock_;
  std::vector<CInputPin*> pins_;          // owned, in pin-index order
  std::unique_ptr<CPureSink> data_sink_;  // the main sink, created by the writer
  std::atomic<int> streaming_pins_{0};
  std::atomic<bool> live_mode_{false};
  std::atomic<bool> rendering_failed_{false};
  std::atomic<bool> abort_raised_{false};  // EC_ERRORABORT raised for the sink's failure in this run
  std::atomic<double> audio_delay_{0.0};   // ms
  bool first_run_pending_ = false;         // under the filter lock
  std::atomic<LONGLONG> start_time_{kNoTime};

 private:
  HRESULT GetPositionPassThru(IUnknown** passThru);
  void SetFlushEvents();
  void ResetFlushEvents();
  // Wall-clock ms of stream time zero for a run starting at `tStart`.
  LONGLONG StartTimeOfRun(REFERENCE_TIME tStart);

  IUnknown* position_ = nullptr;  // the pass-through's own IUnknown; under the filter lock
};

}  // namespace BS
