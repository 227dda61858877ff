/*
 * Takes samples from the upstream filter and passes them to the renderer under the receive lock,
 * then waits outside that lock until the sink has room for the track. Active starts a watchdog
 * thread and Inactive joins it; in between, Receive stamps the time of each hand-over and the
 * watchdog compares that stamp with the time-outs once per period. Connection and media type calls
 * mostly log and forward to the base pin or the renderer. The flush event ties the two sides
 * together: a flush sets it to end the wait in Receive, and it has to be reset before samples
 * count as accepted again.
 */
#include "writer/input_pin.h"

#include <cwctype>
#include <string>

#include "common/debuglog.h"
#include "strmbase/evcode.h"
#include "winbase/clock.h"
#include "winbase/handle.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"
#include "writer/base_renderer.h"

namespace BS {
namespace {

constexpr DWORD kWatchdogPeriodMs = 1000;
constexpr DWORD kStateQueryMs = 100;
constexpr DWORD kWatchdogJoinWarningMs = 5000;
constexpr LONGLONG kMaxTickGap = 0x3FFFFFFF;  // a larger gap means the tick counter wrapped
constexpr std::size_t kMaxPinNameLength = 1023;

// Graph error codes of a pin that stopped receiving data.
constexpr HRESULT kVideoInputTimedOut = static_cast<HRESULT>(0x80040701);
constexpr HRESULT kAudioInputTimedOut = static_cast<HRESULT>(0x80040702);

// Cuts the text to 1023 characters; a null pointer gives an empty string, so a pin without a name
// can be compared too.
std::wstring LowerCase(const wchar_t* text) {
  std::wstring lower(text ? text : L"");
  if (lower.size() > kMaxPinNameLength) lower.resize(kMaxPinNameLength);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

// The cast comes before the multiplication: in 32 bits the product would overflow once the tick
// count passed 429,496 ms, about seven minutes.
LONGLONG TicksAsReferenceTime() { return static_cast<LONGLONG>(GetTickCount()) * 10000; }

}  // namespace

// The pin keeps the renderer and the receive lock as plain pointers and frees neither. Both must
// outlive it, because the watchdog uses them until the destructor has joined it.
CInputPin::CInputPin(const wchar_t* objectName, CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName, int pinIndex,
                     CCritSec* filterLock, CCritSec* receiveLock, const TimeoutParams& timeouts)
    : CBaseInputPin(objectName, renderer, filterLock, result, pinName),
      index_(pinIndex),
      renderer_(renderer),
      receive_lock_(receiveLock),
      timeouts_(timeouts) {}

CInputPin::~CInputPin() { StopWatchdog(); }

HRESULT CInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IPinConnection) return GetInterface(static_cast<IPinConnection*>(this), object);
  return CBaseInputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CInputPin::CheckMediaType(const CMediaType* type) {
  orvaDbgLog(TRACE, 5, L"CInputPin::CheckMedia type %d", index_);
  const HRESULT hr = renderer_->CheckMediaType(type, index_);
  orvaDbgLog(TRACE, 5, L"CInputPin::CheckMedia type result %x", hr);
  return hr;
}

HRESULT CInputPin::GetMediaType(int position, CMediaType* type) {
  orvaDbgLog(TRACE, 5, L"CInputPin::GetMedia type %d", position);
  return renderer_->GetMediaType(position, type, index_);
}

HRESULT CInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::QueryAccept type %d", GetCurrentThreadId(), index_);
  return CBaseInputPin::QueryAccept(type);
}

HRESULT CInputPin::CompleteConnect(IPin* receivePin) {
  orvaDbgLog(TRACE, 3, L"CInputPin::CompleteConnect");
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Connected Pin %d", index_);
  const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  orvaDbgLog(TRACE, 3, L"CInputPin::CompleteConnect __super::CompleteConnect: hr: 0x%X", hr);
  return hr;
}

HRESULT CInputPin::BreakConnect() {
  orvaDbgLog(TRACE, 3, L"CInputPin::Break Connect");
  return CBaseInputPin::BreakConnect();
}

// Zero pins together with S_OK says that the stream ends here; E_NOTIMPL would instead mean that
// the input leads to every output pin.
HRESULT CInputPin::QueryInternalConnections(IPin**, ULONG* count) {
  if (count) *count = 0;
  return S_OK;
}

// S_OK warns the upstream filter that Receive may block, which it does in WaitForTrack.
HRESULT CInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::NewSegment %d", GetCurrentThreadId(), index_);
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

// Refuses each type offered, so a format change on a live connection is turned down whatever the
// renderer would say.
HRESULT CInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE*) {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::DynamicQueryAccept %d", GetCurrentThreadId(), index_);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInputPin::NotifyEndOfStream(HANDLE) {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::NotifyEndOfStream %d", GetCurrentThreadId(), index_);
  return S_OK;
}

HRESULT CInputPin::IsEndPin() {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::IsEndPin %d", GetCurrentThreadId(), index_);
  return S_OK;
}

HRESULT CInputPin::DynamicDisconnect() {
  orvaDbgLog(TRACE, 5, L"%x:CInputPin::DynamicDisconnect %d", GetCurrentThreadId(), index_);
  return S_OK;
}

// New values take effect at the next watchdog cycle, which copies them through Timeouts; a running
// watchdog needs no restart.
void CInputPin::SetTimeoutParams(const TimeoutParams& params) {
  {
    std::lock_guard<std::mutex> lock(timeouts_lock_);
    timeouts_ = params;
  }
  orvaDbgLog(TRACE, 3, L"CInputPin::SetTimeoutParams: Stop %d %d  Block %d %d", params.stop_enabled,
             params.stop_timeout_ms, params.block_enabled, params.block_timeout_ms);
}

TimeoutParams CInputPin::Timeouts() const {
  std::lock_guard<std::mutex> lock(timeouts_lock_);
  return timeouts_;
}

HRESULT CInputPin::BeginFlush() {
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::Begin flush %d", GetCurrentThreadId(), index_);
  // Set before the base pin starts its flush, so that a streaming thread held in WaitForTrack is
  // let go at once.
  flush_event_.Set();
  const HRESULT hr = CBaseInputPin::BeginFlush();
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::Begin flush lock %d", GetCurrentThreadId(), index_);
  return hr;
}

HRESULT CInputPin::EndFlush() {
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::End flush %d", GetCurrentThreadId(), index_);
  flush_event_.Reset();
  // The stream starts over after a flush.
  end_of_stream_ = false;
  const HRESULT hr = CBaseInputPin::EndFlush();
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::End flush Lock %d", GetCurrentThreadId(), index_);
  return hr;
}

HRESULT CInputPin::Active() {
  flush_event_.Reset();
  {
    CAutoLock lock(receive_lock_);
    // The fields are reset before the watchdog starts, so its first cycle finds no delivery time
    // and counts from then on, not from a tick of an earlier run.
    last_delivery_tick_ = kNoTick;
    end_of_stream_ = false;
    ResetLiveTimes();
    StartWatchdog();
    orvaDbgLog(TRACE, 3, L"%x:CInputPin::Active %d", GetCurrentThreadId(), index_);
  }
  return CBaseInputPin::Active();
}

HRESULT CInputPin::Inactive() {
  HRESULT hr;
  {
    // The lock makes deactivation wait for a hand-over in progress, so the base pin does not go
    // inactive in the middle of one.
    CAutoLock lock(receive_lock_);
    hr = CBaseInputPin::Inactive();
  }
  // Joined with the receive lock released: a cycle about to mark the track inactive needs that
  // lock, and joining while holding it would leave both threads waiting for each other.
  StopWatchdog();
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::Inactive %d", GetCurrentThreadId(), index_);
  CAutoLock lock(receive_lock_);
  ResetLiveTimes();
  return hr;
}

void CInputPin::ResetLiveTimes() {
  capture_base_tick_ = kUnsetTime;
  capture_first_time_ = kUnsetTime;
}

void CInputPin::RestampLiveVideo(IMediaSample* sample) {
  orvaDbgLog(TRACE, 9, L"CInputPin::Receive m_bCapture is active. Replace sample timing.");
  // The first sample after a reset fixes both origins, and later ones keep its start time plus the
  // ticks elapsed. With a first start of 5,000,000 at tick 20,000 ms, a sample handled 40 ms later
  // gets 200,400,000 + 5,000,000 - 200,000,000 = 5,400,000.
  if (capture_base_tick_ == kUnsetTime) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = 0;
    capture_base_tick_ = TicksAsReferenceTime();
    capture_first_time_ = start;
  }
  REFERENCE_TIME start = TicksAsReferenceTime() + capture_first_time_ - capture_base_tick_;
  sample->SetTime(&start, nullptr);
  // A decode time the sample brought belongs to the times just replaced.
  sample->SetMediaTime(nullptr, nullptr);
}

HRESULT CInputPin::Receive(IMediaSample* sample) {
  receiving_.store(true);
  // Undoes the mark of a watchdog that found the track idle; the first sample to arrive makes it
  // active again.
  renderer_->SetTrackActive(index_, true);
  orvaDbgLog(LOCKING, 1, L"CInputPin::Receive(for pin=%d) lock", index_);
  bool delivered = false;
  HRESULT hr;
  {
    CAutoLock lock(receive_lock_);
    hr = CBaseInputPin::Receive(sample);
    if (hr == S_OK && renderer_->IsSinkOpen()) {
      if (renderer_->IsLiveMode() && IsVideo()) RestampLiveVideo(sample);
      // Stamped before the renderer takes the sample, so time spent inside the hand-over counts
      // towards the time-outs.
      last_delivery_tick_ = GetTickCount();
      hr = renderer_->Receive(sample, index_);
      delivered = true;
    } else {
      // Two cases meet here. A result other than S_OK from the base pin is returned unchanged and
      // without an event; only a good sample meeting a closed sink raises the abort.
      orvaDbgLog(TRACE, 1,
                 L"CRenderer::Receive NOT OK call EC_ERRORABORT: data_sink->IsInited() == false with hr: 0x%X", hr);
      if (hr == S_OK) {
        // A sample the writer cannot take is an error, not a success.
        renderer_->NotifyEvent(EC_ERRORABORT, E_FAIL, 2);
        hr = E_FAIL;
      }
    }
  }
  // The receive lock is free by now, so other pins can deliver and Inactive can proceed while this
  // thread is held back.
  if (delivered) {
    orvaDbgLog(TIMING, 7, L"CInputPin::WaitForTrack");
    renderer_->WaitForTrack(index_, &flush_event_);
  }
  // Checked last, so a flush that began during the hand-over or the wait overrides the earlier
  // result, even for a delivered sample or an error. S_FALSE tells the upstream filter to stop
  // sending.
  if (flush_event_.Wait(0)) hr = S_FALSE;
  receiving_.store(false);
  orvaDbgLog(TRACE, 9, L"CInputPin::Receive result = %x", hr);
  return hr;
}

HRESULT CInputPin::EndOfStream() {
  orvaDbgLog(TRACE, 3, L"%x:CInputPin::EndOfStream start %d", GetCurrentThreadId(), index_);
  HRESULT hr = S_OK;
  {
    CAutoLock lock(receive_lock_);
    orvaDbgLog(TRACE, 3, L"%x:CInputPin::EndOfStream lock %d", GetCurrentThreadId(), index_);
    hr = CheckStreaming();
    if (hr == S_OK) {
      renderer_->EndOfStream(index_);
      hr = CBaseInputPin::EndOfStream();
    }
    // Set even when CheckStreaming refused the call, since no more data is due either way and the
    // watchdog must not report a stall.
    end_of_stream_ = true;
  }
  orvaDbgLog(TRACE, 3, L"CInputPin::EndOfStream %x", hr);
  return hr;
}

void CInputPin::StartWatchdog() {
  if (watchdog_) return;
  // Clears the signal left by the last StopWatchdog before the new thread can wait on it;
  // otherwise that thread could end without running a cycle.
  watchdog_stop_.Reset();
  watchdog_ = CreateThread(nullptr, 0, &CInputPin::TimeoutThread, this, 0, nullptr);
}

void CInputPin::StopWatchdog() {
  // A null handle means never started, already joined or failed to start, so repeated calls, such
  // as Inactive followed by the destructor, do nothing.
  if (!watchdog_) return;
  watchdog_stop_.Set();
  if (WaitForSingleObject(watchdog_, kWatchdogJoinWarningMs) != WAIT_OBJECT_0) {
    orvaDbgLog(ERROR, 0, L"ERROR: %x:CInputPin::Inactive: wait timeout, terminateThread %d", GetThreadId(watchdog_),
               index_);
    // The watchdog touches this pin: wait for it to end, however long it takes.
    WaitForSingleObject(watchdog_, INFINITE);
  }
  CloseHandle(watchdog_);
  watchdog_ = nullptr;
}

DWORD CInputPin::TimeoutThread(void* parameter) {
  auto* pin = static_cast<CInputPin*>(parameter);
  // The wait is both timer and stop signal: running out starts a cycle, the stop event ends the
  // loop. The first cycle therefore comes one period after the start.
  while (!pin->watchdog_stop_.Wait(kWatchdogPeriodMs)) {
    // An exception leaving the thread function would end the process; caught here, it costs one
    // cycle and the watchdog goes on.
    try {
      pin->WatchdogCycle();
    } catch (...) {
      orvaDbgLog(ERROR, 0, L"***ERROR: CInputPin::TimeoutThread: exception in pin %d", pin->index_);
    }
  }
  return 0;
}

// The whole pin name has to match, in any case: "Video" gives the video code, while "Video 1"
// gives E_FAIL.
HRESULT CInputPin::StopTimeoutError() const {
  const std::wstring name = LowerCase(Name());
  if (name == L"video") return kVideoInputTimedOut;
  if (name == L"audio") return kAudioInputTimedOut;
  return E_FAIL;
}

void CInputPin::WatchdogCycle() {
  FILTER_STATE state = State_Stopped;
  // Any answer but S_OK, including the success code for a state change still under way, skips the
  // cycle. The delivery time is left alone, so the count goes on.
  if (renderer_->GetState(kStateQueryMs, &state) != S_OK) return;
  const auto now = static_cast<LONGLONG>(GetTickCount());
  const bool sinkOpen = renderer_->IsSinkOpen();
  LONGLONG last = last_delivery_tick_;
  // A paused filter, a pin whose stream ended and a writer whose output was
  // lost for good (it refuses data) expect no data: none of them is a stall.
  const bool idleByState = state != State_Running || end_of_stream_ || renderer_->SinkFailureReported();
  // Restarts the count wherever silence is no stall or cannot be measured: no delivery yet, a
  // wrapped tick counter, a closed sink, an idle state, or samples still queued. A running pin
  // that never gets data thus times out too, counted from its first cycle.
  if (last == kNoTick || last > now || !sinkOpen || idleByState || renderer_->GetQueuedCount(index_) > 0 ||
      now - last > kMaxTickGap) {
    last = now;
    last_delivery_tick_ = now;
  }
  if (!sinkOpen || idleByState) return;

  const LONGLONG diff = now - last;
  const TimeoutParams timeouts = Timeouts();
  // The stop time-out is tested first and the comparison is strict. With the defaults, a gap of
  // 1000 ms does nothing, 3000 ms marks the track inactive and 6000 ms raises the stop time-out.
  if (timeouts.stop_enabled && diff > timeouts.stop_timeout_ms) {
    orvaDbgLog(TRACE, 1, L"CInputPin::TimeoutThread: currentTime %d ms, lastTime %d ms, diffTime %d ms",
               static_cast<int>(now), static_cast<int>(last), static_cast<int>(diff));
    RaiseStopTimeout(now);
  } else if (timeouts.block_enabled && diff > timeouts.block_timeout_ms) {
    orvaDbgLog(TRACE, 3, L"CInputPin::TimeoutThread: currentTime %d ms, lastTime %d ms, diffTime %d ms",
               static_cast<int>(now), static_cast<int>(last), static_cast<int>(diff));
    orvaDbgLog(TRACE, 3, L"CInputPin::TimeoutThread: timeout_block: %d ms, ChangePinActivity to false",
               timeouts.block_timeout_ms);
    CAutoLock lock(receive_lock_);
    renderer_->SetTrackActive(index_, false);
  } else {
    orvaDbgLog(TRACE, 9, L"CInputPin::TimeoutThread: currentTime %d ms, lastTime %d ms, diffTime %d ms",
               static_cast<int>(now), static_cast<int>(last), static_cast<int>(diff));
  }
}

void CInputPin::RaiseStopTimeout(LONGLONG now) {
  const TimeoutParams timeouts = Timeouts();
  const int queued = renderer_->GetQueuedCount(index_);
  if (!receiving_.load()) {
    orvaDbgLog(ERROR, 0, L"***ERROR: CInputPin::Timeout! %d ms - %s, Number of samples %d", timeouts.stop_timeout_ms,
               Name(), queued);
    // The delivery time stays, so the error repeats every cycle while no data comes.
    renderer_->NotifyEvent(EC_ERRORABORT, StopTimeoutError(), 3);
  } else {
    // The streaming thread is held by the sink: drop the queue to release it.
    orvaDbgLog(ERROR, 0, L"***ERROR: CInputPin::Timeout! %d ms - %s, Number of samples %d - Flushing Input Buffer",
               timeouts.stop_timeout_ms, Name(), queued);
    renderer_->FlushSink();
    // Counting anew gives the released thread a full stop time-out before the next flush.
    last_delivery_tick_ = now;
  }
}

}  // namespace BS
