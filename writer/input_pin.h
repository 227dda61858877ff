// The writer's input pin: hands each media sample to its renderer, holds the
// upstream filter back while the sink's queue for its track is long, and runs
// a watchdog that raises a graph error when data stops arriving.
//
// Threads: the upstream streaming thread runs Receive and EndOfStream; the
// graph's control thread runs Active, Inactive, the flushes and the
// connection calls; the pin's watchdog thread runs from Active to Inactive.
// Locks: Receive and EndOfStream take the renderer's receive lock (shared by
// all its pins) for the hand-over, never while waiting for the sink; the
// watchdog takes the receive lock only to mark the track inactive, and raises
// events and flushes the sink without it. Inactive deactivates the pin under
// the receive lock and then joins the watchdog without it. timeouts_lock_
// guards only the time-outs and is never held while another lock is taken.
#pragma once

#include <atomic>
#include <mutex>

#include "common/event_handle.h"
#include "strmbase/inputpin.h"
#include "writer/track_format.h"

namespace BS {

class CBaseRenderer;

// The watchdog's time-outs: a pin that gets no data for longer than the stop
// time-out raises a graph error; one idle longer than the block time-out has
// its track marked inactive.
struct TimeoutParams {
  BYTE stop_enabled = 1;
  BYTE block_enabled = 1;
  LONG stop_timeout_ms = 5000;
  LONG block_timeout_ms = 1000;
};

class CInputPin : public CBaseInputPin, public IPinConnection {
 public:
  CInputPin(const wchar_t* objectName, CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName, int pinIndex,
            CCritSec* filterLock, CCritSec* receiveLock, const TimeoutParams& timeouts);
  // Joins a watchdog still running.
  ~CInputPin() override;
  DECLARE_IUNKNOWN

  // IPinConnection, then the base pin's interfaces.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Media types: asked of the renderer with this pin's index.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;

  // Activation starts the watchdog; deactivation joins it.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // IPin
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // IMemInputPin
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override;

  // IPinConnection
  HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT NotifyEndOfStream(HANDLE notifyEvent) override;
  HRESULT IsEndPin() override;
  HRESULT DynamicDisconnect() override;

  void SetTimeoutParams(const TimeoutParams& params);
  int Index() const { return index_; }
  // The connection's media type (valid while connected).
  const CMediaType& ConnectionType() const { return m_mt; }
  bool IsVideo() const { return IsConnected() && m_mt.majortype == MEDIATYPE_Video; }
  bool IsAudio() const { return IsConnected() && m_mt.majortype == MEDIATYPE_Audio; }
  // Set while the pin flushes or the filter pauses: releases a streaming
  // thread waiting for the sink, and Receive answers S_FALSE meanwhile.
  CEventHandle& FlushEvent() { return flush_event_; }

 private:
  static DWORD TimeoutThread(void* parameter);
  void StartWatchdog();
  void StopWatchdog();
  void WatchdogCycle();
  // No data for longer than the stop time-out.
  void RaiseStopTimeout(LONGLONG now);
  HRESULT StopTimeoutError() const;
  // Live mode: video samples get the tick clock's time instead of their own.
  void RestampLiveVideo(IMediaSample* sample);
  void ResetLiveTimes();
  TimeoutParams Timeouts() const;

  static constexpr LONGLONG kNoTick = -1;
  static constexpr LONGLONG kUnsetTime = INT64_MAX;

  const int index_;
  CBaseRenderer* const renderer_;
  CCritSec* const receive_lock_;
  CEventHandle flush_event_{true};
  CEventHandle watchdog_stop_{true};
  std::atomic<bool> receiving_{false};  // true while a Receive runs; a flag nobody waits on
  HANDLE watchdog_ = nullptr;           // control thread only
  mutable std::mutex timeouts_lock_;    // guards timeouts_ only
  TimeoutParams timeouts_;
  std::atomic<LONGLONG> last_delivery_tick_{kNoTick};
  LONGLONG capture_base_tick_ = kUnsetTime;   // 100 ns units; under the receive lock
  LONGLONG capture_first_time_ = kUnsetTime;  // 100 ns units; under the receive lock
  std::atomic<bool> end_of_stream_{false};
};

// The pin of a CAdvRenderer, with a video parameter record that the derived
// writer keeps per pin; the framework only clears it.
class CAdvInputPin : public CInputPin {
 public:
  using CInputPin::CInputPin;

  TrackVideoParams video_params;
};

}  // namespace BS
