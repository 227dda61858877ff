// Running, pausing and stopping the graph. Threads and locks: see filter_graph.h.
#include <algorithm>
#include <chrono>

#include "dshow/filter_graph.h"
#include "dshow/graph_topology.h"
#include "dshow/system_clock.h"

namespace dshow {
namespace {

// Folds one filter's answer into the answer for all of them.
void Fold(HRESULT filterResult, HRESULT* overall) {
  // The first failure sticks, and S_FALSE outlasts a later S_OK: S_OK, S_FALSE, S_OK folds to
  // S_FALSE. Other success codes are dropped.
  if (FAILED(*overall)) return;
  if (FAILED(filterResult) || filterResult == S_FALSE) *overall = filterResult;
}

}  // namespace

// Goes downstream first, so a filter is ready before those that feed it start sending. It stops at
// the first failure with some filters already changed; PauseLocked and RunLocked then call
// StopLocked to bring them back into line.
template <class Change>
HRESULT CFilterGraph::ChangeEveryFilter(Change change) {
  HRESULT overall = S_OK;
  for (IBaseFilter* filter : DownstreamFirst(Filters())) {
    Fold(change(filter), &overall);
    if (FAILED(overall)) return overall;
  }
  return overall;
}

REFERENCE_TIME CFilterGraph::StreamTimeLocked() {
  // In 100-ns units: a start of 5,000,000 and a clock at 8,000,000 give 3,000,000, or 0.3 s.
  if (state_ == State_Running) return ClockTime() - streamStart_;
  return pausedStreamTime_;
}

HRESULT CFilterGraph::StopLocked() {
  // Every filter is told, whatever the others answer, so that a graph that
  // failed half-way comes back into step.
  HRESULT overall = S_OK;
  for (IBaseFilter* filter : DownstreamFirst(Filters())) {
    const HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(overall)) overall = hr;
  }
  completion_.Disarm();
  // Set even when a filter failed to stop, so the next pause starts from the stopped state and
  // asks every filter again.
  state_ = State_Stopped;
  pausedStreamTime_ = 0;
  return overall;
}

HRESULT CFilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  ChooseClockIfNone();
  // Only a start from stopped arms this; a pause while running keeps what was armed before.
  if (state_ == State_Stopped) completion_.Arm(StreamingRenderers());
  // Read while state_ still says running, and before the filters pause, so the time they take to
  // pause is not counted as stream time.
  const REFERENCE_TIME streamTime = StreamTimeLocked();
  const HRESULT hr = ChangeEveryFilter([](IBaseFilter* filter) { return filter->Pause(); });
  if (FAILED(hr)) {
    StopLocked();
    return hr;
  }
  pausedStreamTime_ = streamTime;
  state_ = State_Paused;
  return hr;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME tStart) {
  if (state_ == State_Running) return S_OK;
  // Returns S_OK at once if the graph is already paused, so a caller may pause first without
  // pausing the filters twice.
  HRESULT paused = PauseLocked();
  if (FAILED(paused)) return paused;
  const HRESULT hr = ChangeEveryFilter([tStart](IBaseFilter* filter) { return filter->Run(tStart); });
  if (FAILED(hr)) {
    StopLocked();
    return hr;
  }
  streamStart_ = tStart;
  state_ = State_Running;
  // S_FALSE from either step reaches the caller, as the graph may still be changing state.
  return hr == S_FALSE ? hr : paused;
}

// Resuming shifts the start time back by the time already played: with the clock at 50,000,000 and
// 20,000,000 played, the start is 30,000,000 plus the delay, and stream time reads 20,000,000
// again once the delay has passed.
HRESULT CFilterGraph::Run() {
  CAutoLock lock(&graphLock_);
  if (state_ == State_Running) return S_OK;
  // The filters pause first, so a slow pause (an encoder opening) does not
  // eat the margin between the start time and the moment the filters run.
  const HRESULT paused = PauseLocked();
  if (FAILED(paused)) return paused;
  // From pause the stream time goes on from where it stopped.
  const HRESULT hr = RunLocked(ClockTime() + kRunStartDelay - pausedStreamTime_);
  // The pause inside RunLocked finds the graph paused and answers S_OK, so an S_FALSE from the
  // first pause is restored here.
  return hr == S_OK ? paused : hr;
}

HRESULT CFilterGraph::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&graphLock_);
  return RunLocked(tStart);
}

HRESULT CFilterGraph::Pause() {
  CAutoLock lock(&graphLock_);
  return PauseLocked();
}

HRESULT CFilterGraph::Stop() {
  CAutoLock lock(&graphLock_);
  return StopLocked();
}

HRESULT CFilterGraph::GetState(DWORD milliseconds, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::vector<CComPtr<IBaseFilter>> filters;
  {
    CAutoLock lock(&graphLock_);
    *state = state_;
    // The references keep the filters alive once the lock is released, so the waits below need not
    // hold it.
    for (IBaseFilter* filter : Filters()) filters.push_back(filter);
  }
  // Filters that are still changing are waited for, all within one time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  HRESULT overall = S_OK;
  for (const CComPtr<IBaseFilter>& filter : filters) {
    DWORD remaining = milliseconds;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // With 1000 ms, a first filter that takes 700 leaves about 300 for the next; past the
      // deadline the rest get 0.
      remaining = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    FILTER_STATE filterState;
    const HRESULT hr = filter->GetState(remaining, &filterState);
    if (FAILED(hr)) return hr;
    // VFW_S_STATE_INTERMEDIATE outranks VFW_S_CANT_CUE in whichever order they come.
    if (hr == VFW_S_STATE_INTERMEDIATE || (hr == VFW_S_CANT_CUE && overall == S_OK)) overall = hr;
  }
  return overall;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* state) {
  if (!state) return E_POINTER;
  FILTER_STATE filterState;
  const HRESULT hr = GetState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &filterState);
  *state = filterState;
  return hr;
}

HRESULT CFilterGraph::StopWhenReady() {
  CAutoLock lock(&graphLock_);
  HRESULT hr = PauseLocked();
  if (FAILED(hr)) return hr;
  FILTER_STATE paused;
  // GetState takes graphLock_ again, which a CCritSec allows on the same thread. This method's own
  // lock stays held throughout the wait.
  hr = GetState(INFINITE, &paused);
  const HRESULT stopped = StopLocked();
  // The graph is stopped even if the wait failed, but the wait's error is the one reported.
  return FAILED(hr) ? hr : stopped;
}

HRESULT CFilterGraph::SyncUsingStreamOffset(BOOL useStreamOffset) {
  CAutoLock lock(&graphLock_);
  useStreamOffset_ = useStreamOffset != FALSE;
  return S_OK;
}

HRESULT CFilterGraph::SetMaxGraphLatency(REFERENCE_TIME maxLatency) {
  if (maxLatency < 0) return E_INVALIDARG;
  CAutoLock lock(&graphLock_);
  maxGraphLatency_ = maxLatency;
  return S_OK;
}

HRESULT CFilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }

HRESULT CFilterGraph::AddSourceFilter(BSTR, IDispatch** filter) {
  // Cleared so that a caller who ignores the error does not use or release a stray pointer; the
  // two getters below do the same.
  if (filter) *filter = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterGraph::get_FilterCollection(IDispatch** collection) {
  if (collection) *collection = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterGraph::get_RegFilterCollection(IDispatch** collection) {
  if (collection) *collection = nullptr;
  return E_NOTIMPL;
}

}  // namespace dshow
