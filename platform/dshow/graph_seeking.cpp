// The graph's position, through the renderers that seek. Threads and locks:
// see filter_graph.h.
#include <algorithm>

#include "dshow/filter_graph.h"
#include "dshow/graph_topology.h"
#include "strmbase/reftime.h"
#include "strmbase/uuids.h"

namespace dshow {
namespace {

// Automation booleans use -1, with every bit set, for true.
constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

// A null format stands for the graph's current one, which can only be media time because
// SetTimeFormat refuses the rest.
bool IsMediaTime(const GUID* format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

// Media time counts 100 ns units, 10,000,000 to the second. Casting before the division keeps the
// fraction: 15,000,000 units give 1.5 s, not 1.
REFTIME Seconds(LONGLONG units) { return static_cast<REFTIME>(units) / UNITS; }
// The cast drops any part of a unit, rounding toward zero.
LONGLONG Units(REFTIME seconds) { return static_cast<LONGLONG>(seconds * UNITS); }

}  // namespace

// Streaming renderers without IMediaSeeking are left out, so an empty result means that nothing in
// the graph can seek. The returned pointers hold references of their own.
std::vector<CComPtr<IMediaSeeking>> CFilterGraph::SeekingRenderers() const {
  std::vector<CComPtr<IMediaSeeking>> seeking;
  for (IBaseFilter* renderer : StreamingRenderers()) {
    CComPtr<IMediaSeeking> one;
    if (SUCCEEDED(renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&one)))) {
      seeking.push_back(one);
    }
  }
  return seeking;
}

// Takes the first renderer that succeeds and asks no further. If none does, the last failure comes
// back, or E_NOTIMPL when there was nobody to ask.
template <class Ask>
HRESULT CFilterGraph::AskFirstRenderer(Ask ask) {
  HRESULT hr = E_NOTIMPL;
  for (const CComPtr<IMediaSeeking>& renderer : SeekingRenderers()) {
    hr = ask(renderer.p);
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

// A failure counts only while no renderer has answered. With answers E_FAIL, 50 and 80, hr goes
// from E_FAIL to S_OK and *longest from 50 to 80. If every renderer fails, *longest is left
// untouched and the last failure is returned.
template <class Ask>
HRESULT CFilterGraph::LongestOfRenderers(Ask ask, LONGLONG* longest) {
  HRESULT hr = E_NOTIMPL;
  bool found = false;
  for (const CComPtr<IMediaSeeking>& renderer : SeekingRenderers()) {
    LONGLONG value = 0;
    const HRESULT answer = ask(renderer.p, &value);
    if (FAILED(answer)) {
      if (!found) hr = answer;
      continue;
    }
    *longest = found ? std::max(*longest, value) : value;
    found = true;
    hr = S_OK;
  }
  return hr;
}

// The caller holds graphLock_. When no renderer can tell, the position is the last seek target
// plus the stream time since. The clamp keeps a negative stream time from showing a position
// before that target: target 20,000,000 with stream time -500,000 gives 20,000,000, and with
// 5,000,000 gives 25,000,000.
LONGLONG CFilterGraph::CurrentPositionLocked() {
  LONGLONG position = 0;
  if (SUCCEEDED(AskFirstRenderer([&](IMediaSeeking* renderer) { return renderer->GetCurrentPosition(&position); }))) {
    return position;
  }
  return seekPosition_ + std::max<REFERENCE_TIME>(StreamTimeLocked(), 0);
}

HRESULT CFilterGraph::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  CAutoLock lock(&graphLock_);
  const std::vector<CComPtr<IMediaSeeking>> renderers = SeekingRenderers();
  // Without this check the all-ones starting value would be returned, claiming every capability
  // for a graph that cannot seek.
  if (renderers.empty()) return E_NOTIMPL;
  DWORD common = ~DWORD{0};
  for (const CComPtr<IMediaSeeking>& renderer : renderers) {
    DWORD one = 0;
    // The graph can do only what each seeking renderer can, hence the AND: 0x7 and 0x5 leave 0x5.
    // A renderer that fails to answer counts as having no capabilities.
    common &= SUCCEEDED(renderer->GetCapabilities(&one)) ? one : 0;
  }
  *capabilities = common;
  return S_OK;
}

// Narrows the caller's mask to what is supported. Asked for 0x3 with 0x1 supported, it stores 0x1
// and returns S_FALSE; asked for 0x2, it stores 0 and returns E_FAIL. An empty request returns
// S_OK. GetCapabilities takes the lock itself.
HRESULT CFilterGraph::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  DWORD supported = 0;
  const HRESULT hr = GetCapabilities(&supported);
  if (FAILED(hr)) return hr;
  const DWORD asked = *capabilities;
  *capabilities &= supported;
  if (*capabilities == asked) return S_OK;
  return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CFilterGraph::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// Renderers may play streams of different lengths; the graph lasts as long as the longest.
HRESULT CFilterGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(&graphLock_);
  return LongestOfRenderers([](IMediaSeeking* renderer, LONGLONG* value) { return renderer->GetDuration(value); },
                            duration);
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(&graphLock_);
  return LongestOfRenderers([](IMediaSeeking* renderer, LONGLONG* value) { return renderer->GetStopPosition(value); },
                            stop);
}

// Once the pointer is checked this cannot fail, as CurrentPositionLocked falls back on its own
// reckoning.
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock lock(&graphLock_);
  *current = CurrentPositionLocked();
  return S_OK;
}

// Media time is the one format accepted on either side, so converting is a plain copy.
HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  if (!IsMediaTime(targetFormat) || !IsMediaTime(sourceFormat)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Seeks every seeking renderer under one hold of the graph lock. A running graph is paused first
// and run again afterwards; a paused or stopped one keeps its state.
HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  CAutoLock lock(&graphLock_);
  const std::vector<CComPtr<IMediaSeeking>> renderers = SeekingRenderers();
  if (renderers.empty()) return E_NOTIMPL;
  // Drops the modifier bits, so that the comparisons below see only the kind of positioning.
  const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
  // This must be read before the renderers move, since a relative seek is reckoned from the old
  // position.
  const LONGLONG before = CurrentPositionLocked();
  const bool wasRunning = state_ == State_Running;
  if (wasRunning) {
    const HRESULT paused = PauseLocked();
    // Nothing has moved yet, so a failed pause leaves the positions as they were.
    if (FAILED(paused)) return paused;
  }
  HRESULT overall = S_OK;
  for (const CComPtr<IMediaSeeking>& renderer : renderers) {
    // Each renderer gets fresh copies because SetPositions may write through its pointers;
    // otherwise one renderer's answer would become the next one's request.
    LONGLONG newCurrent = current ? *current : 0;
    LONGLONG newStop = stop ? *stop : 0;
    const HRESULT hr =
        renderer->SetPositions(current ? &newCurrent : nullptr, currentFlags, stop ? &newStop : nullptr, stopFlags);
    // The first failure is kept for the caller, but the remaining renderers are still asked to
    // seek.
    if (FAILED(hr) && SUCCEEDED(overall)) overall = hr;
  }
  if (current && positioning == AM_SEEKING_AbsolutePositioning) seekPosition_ = *current;
  // From 30,000,000, a relative seek of -10,000,000 gives 20,000,000.
  if (current && positioning == AM_SEEKING_RelativePositioning) seekPosition_ = before + *current;
  if (current && positioning != AM_SEEKING_NoPositioning) {
    // The renderers stream again from the new position: stream time starts over.
    pausedStreamTime_ = 0;
    // A renderer that had already reported its end will stream again, so the count of finished
    // renderers must start afresh, or the old reports would complete the graph too early.
    if (state_ != State_Stopped) completion_.Arm(StreamingRenderers());
  }
  if (wasRunning) {
    // The start time lies slightly ahead of the clock, by kRunStartDelay. A failure to run again
    // takes precedence over a renderer's seek failure.
    const HRESULT ran = RunLocked(ClockTime() + kRunStartDelay);
    if (FAILED(ran)) return ran;
  }
  return overall;
}

// Either pointer may be null to skip that half; with both null the result is S_OK.
HRESULT CFilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) {
    const HRESULT hr = GetCurrentPosition(current);
    if (FAILED(hr)) return hr;
  }
  return stop ? GetStopPosition(stop) : S_OK;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(&graphLock_);
  return AskFirstRenderer([&](IMediaSeeking* renderer) { return renderer->GetAvailable(earliest, latest); });
}

HRESULT CFilterGraph::SetRate(double rate) {
  // Zero and reverse rates are refused here, before any renderer is asked.
  if (rate <= 0) return E_INVALIDARG;
  CAutoLock lock(&graphLock_);
  const std::vector<CComPtr<IMediaSeeking>> renderers = SeekingRenderers();
  if (renderers.empty()) return E_NOTIMPL;
  HRESULT overall = S_OK;
  for (const CComPtr<IMediaSeeking>& renderer : renderers) {
    const HRESULT hr = renderer->SetRate(rate);
    // As in SetPositions, a failure does not stop the loop and the first one is returned.
    if (FAILED(hr) && SUCCEEDED(overall)) overall = hr;
  }
  return overall;
}

HRESULT CFilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(&graphLock_);
  // If no renderer reports a rate, the graph answers with normal speed instead of an error.
  if (FAILED(AskFirstRenderer([&](IMediaSeeking* renderer) { return renderer->GetRate(rate); }))) *rate = 1.0;
  return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  CAutoLock lock(&graphLock_);
  return AskFirstRenderer([&](IMediaSeeking* renderer) { return renderer->GetPreroll(preroll); });
}

HRESULT CFilterGraph::get_Duration(REFTIME* length) {
  if (!length) return E_POINTER;
  LONGLONG duration = 0;
  const HRESULT hr = GetDuration(&duration);
  // On failure the caller's value is left as it was.
  if (SUCCEEDED(hr)) *length = Seconds(duration);
  return hr;
}

// Seeks in seconds: 2.5 becomes 25,000,000 units. The null stop with AM_SEEKING_NoPositioning
// leaves the stop position alone.
HRESULT CFilterGraph::put_CurrentPosition(REFTIME time) {
  LONGLONG position = Units(time);
  return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CFilterGraph::get_CurrentPosition(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG position = 0;
  const HRESULT hr = GetCurrentPosition(&position);
  if (SUCCEEDED(hr)) *time = Seconds(position);
  return hr;
}

HRESULT CFilterGraph::get_StopTime(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG stop = 0;
  const HRESULT hr = GetStopPosition(&stop);
  if (SUCCEEDED(hr)) *time = Seconds(stop);
  return hr;
}

// The mirror of put_CurrentPosition: only the stop moves, so seekPosition_ and the completion
// count stay as they are.
HRESULT CFilterGraph::put_StopTime(REFTIME time) {
  LONGLONG stop = Units(time);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

HRESULT CFilterGraph::get_PrerollTime(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG preroll = 0;
  const HRESULT hr = GetPreroll(&preroll);
  if (SUCCEEDED(hr)) *time = Seconds(preroll);
  return hr;
}

HRESULT CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

HRESULT CFilterGraph::put_Rate(double rate) { return SetRate(rate); }

HRESULT CFilterGraph::get_Rate(double* rate) { return GetRate(rate); }

// A graph with no seeking renderer makes GetCapabilities fail; that is answered with OAFALSE and
// S_OK, not passed on as an error.
HRESULT CFilterGraph::CanSeekForward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  DWORD capabilities = 0;
  const HRESULT hr = GetCapabilities(&capabilities);
  *canSeek = SUCCEEDED(hr) && (capabilities & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT CFilterGraph::CanSeekBackward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  DWORD capabilities = 0;
  const HRESULT hr = GetCapabilities(&capabilities);
  *canSeek = SUCCEEDED(hr) && (capabilities & AM_SEEKING_CanSeekBackwards) ? OATRUE : OAFALSE;
  return S_OK;
}

}  // namespace dshow
