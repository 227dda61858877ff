// SourceBridge: starting the graphs, switching the render graph from one
// source graph to another (host commands and segment ends), stopping, and
// what is on air. Threads and locks: see source_bridge.h; every switch holds
// m_lock across its graph calls and pauses.
#include "common/debuglog.h"
#include "engine/pipeline/source_bridge.h"
#include "winbase/thread.h"

namespace engine {
namespace {

// Moves the render graph between source graphs and tracks what is on air in two positions.
// m_current is the entry bridged fully, and m_next, when set, is a single-stream clip laid over
// the first element, which goes on supplying the other stream. Run primes the entries and bridges
// the first; OnSetNext, on request, and OnEndOfSegment, by the ended entry's behaviour, choose a
// target and pass it to BridgeFromStart. Both positions at the list's end mean stopped. Methods
// here call each other with m_lock held, so the lock must admit its owner again.
constexpr DWORD kLiveSettlePause = 100;  // ms after the live source is bridged again before a partial switch

}  // namespace

// Starts the graphs once; a further call while running just reports whether an entry with a graph
// is on air. An empty play list gives E_FAIL, since its begin is also its end.
HRESULT SourceBridge::Run() {
  if (!m_bRunning) {
    CComPtr<IMediaControl> render = RequireBridged<IMediaControl>(m_pRenderGraph);
    render->Pause();
    Controller().BridgeGraphs(nullptr, nullptr, FALSE);
    {
      COwnedLockGuard guard(m_lock);
      m_current = m_playList.begin();
      for (SourceEntry* entry : m_playList) entry->Prime();
      if (!m_playList.empty()) {
        // Cleared although the graph was just started, so that the next Prime positions it again
        // instead of taking it as ready.
        m_playList.front()->m_bPrimed = false;
        Controller().BridgeGraphs(m_playList.front()->sink, m_pRenderSource, FALSE);
      }
    }
    // Set before the graphs run: if one of the calls below raises an error, Stop still finds the
    // flag and stops what was started.
    m_bRunning = true;
    render->Run();
    for (SourceEntry* entry : m_playList) RequireBridged<IMediaControl>(entry->graph)->Run();
  }
  COwnedLockGuard guard(m_lock);
  return IsStopped() || !(*m_current)->graph ? E_FAIL : S_OK;
}

// Stops the render graph before the sources that feed it. The entries stay in the play list, and
// the positions are reset even if nothing was running.
HRESULT SourceBridge::Stop() {
  if (m_bRunning) {
    CComPtr<IMediaControl> render;
    // Queried without raising, so that a missing render graph does not keep the source graphs from
    // being stopped.
    if (m_pRenderGraph) m_pRenderGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&render));
    if (render) render->Stop();
    for (SourceEntry* entry : m_playList) {
      orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pMC->Stop() start");
      const HRESULT hr = RequireBridged<IMediaControl>(entry->graph)->Stop();
      orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pMC->Stop() hr: 0x%X", static_cast<unsigned>(hr));
      entry->m_bPrimed = false;
    }
    m_bRunning = false;
  }
  COwnedLockGuard guard(m_lock);
  m_current = m_next = m_playList.end();
  m_pRequestedEntry = nullptr;
  orvaDbgLog(TRACE, 7, L"SourceBridge::Stop: leave");
  return S_OK;
}

void SourceBridge::BridgeFromStart(SourceEntry* target, BOOL partial, const wchar_t* stoppingText,
                                   const wchar_t* rewindingText, const wchar_t* switchingText) {
  const std::wstring* key = KeyOf(target);
  orvaDbgLog(TRACE, 7, stoppingText, key ? key->c_str() : L"");
  // Prime acts once until the next stop, so without this a target that is still primed would not
  // return to its start.
  target->Stop(false);
  PrimeAndBridge(target, partial, rewindingText, switchingText);
}

void SourceBridge::PrimeAndBridge(SourceEntry* target, BOOL partial, const wchar_t* rewindingText,
                                  const wchar_t* switchingText) {
  const std::wstring* key = KeyOf(target);
  const wchar_t* name = key ? key->c_str() : L"";
  orvaDbgLog(TRACE, 7, rewindingText, name);
  // The source graph is started before the switch, so the render graph is not joined to an idle
  // one.
  target->Prime();
  target->m_bPrimed = false;  // positioned and started anew at its next Prime
  orvaDbgLog(TRACE, 7, switchingText, name);
  Controller().BridgeGraphs(target->sink, m_pRenderSource, partial);
}

// Needs a non-empty play list and m_lock held. The first element is bridged fully so that it
// supplies the stream a single-stream clip lacks. The pause runs under the lock, so a thread
// asking for the current graph waits through it.
void SourceBridge::RewindLiveSource(bool flush, const wchar_t* rewindingText, const wchar_t* switchingText) {
  m_current = m_playList.begin();
  SourceEntry* live = *m_current;
  live->Stop(flush);
  PrimeAndBridge(live, FALSE, rewindingText, switchingText);
  Sleep(kLiveSettlePause);
}

// Takes the request left by PlayNext and clears it; a request made while stopped is kept, and one
// for an entry no longer in the list is dropped. Example: with live, A (two streams) and B (one
// stream), and A on air, a request for B stops A, bridges live fully, waits 100 ms and then
// bridges B partially, leaving m_current at live and m_next at B.
void SourceBridge::OnSetNext(bool flush) {
  COwnedLockGuard guard(m_lock);
  if (IsStopped()) return;
  if (!m_pRequestedEntry) return;
  const Position target = FindPosition(m_pRequestedEntry);
  m_pRequestedEntry = nullptr;
  if (target == m_playList.end()) return;
  // Just a count of exactly 1 makes the switch partial; a sink that reports 0 is switched fully.
  const bool full = StreamCountOf((*target)->sink) != 1;
  if (m_next != m_playList.end()) {
    (*m_next)->Stop(flush);
    m_next = m_playList.end();
  }
  if (full) {
    orvaDbgLog(TRACE, 7, L"SourceBridge::OnSetNext: SWITCH FULL - stop previous clip");
    (*m_current)->Stop(flush);
    m_current = target;
  } else {
    orvaDbgLog(TRACE, 7, L"SourceBridge::OnSetNext: SWITCH PARTIAL");
    m_next = target;
    if (m_current != m_playList.begin()) {
      (*m_current)->Stop(flush);
      RewindLiveSource(flush, L"SourceBridge::OnSetNext: Rewinding new clip",
                       L"SourceBridge::OnSetNext: switching to %s");
    }
  }
  BridgeFromStart(*target, full ? FALSE : TRUE, L"SourceBridge::OnSetNext: Stopping new clip",
                  L"SourceBridge::OnSetNext: Rewinding new clip", L"SourceBridge::OnSetNext: switching to %s");
}

// The element a segment end moves to. A roll without a clip to roll to
// brings back the first element (the live source).
SourceBridge::Position SourceBridge::TargetOf(int behaviour, Position base) {
  const Position first = m_playList.begin();
  // The first clip after the live source, or the end when the live source stands alone.
  const Position second = m_playList.size() > 1 ? std::next(first) : m_playList.end();
  Position target = m_playList.end();
  switch (behaviour) {
    case ROLL_TO_FIRST_CLIP: target = second; break;
    case BACK_TO_LIVE_SOURCE: return first;
    case LOOP_CLIP: return base;
    // Rolls on and wraps past the live source: with live, A and B, A leads to B and B back to A.
    // Values outside the enum land here too, while STOP_ALL is dealt with before the call.
    default: target = std::next(base) != m_playList.end() ? std::next(base) : second; break;
  }
  if (target == m_playList.end()) {
    orvaDbgLog(TRACE, 7, L"SourceBridge::OnEndOfSegment: no clip to roll to - back to the live source");
    target = first;
  }
  return target;
}

void SourceBridge::OnEndOfSegment(WPARAM, LPARAM lParam) {
  orvaDbgLog(TRACE, 9, L"SourceBridge::OnEndOfSegment");
  COwnedLockGuard guard(m_lock);
  if (IsStopped()) return;
  // An lParam of 1 counts as the overlaid clip's end only while m_next is set; otherwise the
  // current entry's behaviour decides.
  const bool partialEnded = m_next != m_playList.end() && lParam == 1;
  int behaviour = (*m_current)->m_behaviour;
  if (partialEnded) {
    orvaDbgLog(TRACE, 9, L"SourceBridge::OnEndOfSegment: SWITCH PARTIAL");
    behaviour = (*m_next)->m_behaviour;
    (*m_next)->Stop(false);
  }
  if (behaviour == STOP_ALL) {
    orvaDbgLog(TRACE, 9, L"SourceBridge::OnEndOfSegment: STOP_ALL behaviour");
    Stop();
    return;
  }
  const Position base = partialEnded ? m_next : m_current;
  const Position target = TargetOf(behaviour, base);
  bool full = behaviour == BACK_TO_LIVE_SOURCE ? !partialEnded : true;
  const bool targetPartial = (*target)->m_streamCount == 1;
  // A single-stream target is never switched fully. When A (two streams) rolls to B (one stream),
  // full turns false, m_next becomes B, and the live source is rewound first because m_current
  // still points at A.
  full = full && !targetPartial;
  bool rewindLive = !partialEnded;
  if (target == base) {
    // The segment of a looping full clip is started again in the component before the clip itself
    // is rewound below.
    if (!partialEnded) Controller().RestartSegment();
  } else if (targetPartial) {
    m_next = target;
  } else {
    m_next = m_playList.end();
    (*m_current)->Stop(false);
    m_current = target;
  }
  if (rewindLive && !full && m_current != m_playList.begin()) {
    RewindLiveSource(false, L"SourceBridge::OnEndOfSegment: Rewinding live source",
                     L"SourceBridge::OnEndOfSegment: switching to %s");
  }
  BridgeFromStart(*target, full ? FALSE : TRUE, L"SourceBridge::OnEndOfSegment: Stopping new clip",
                  L"SourceBridge::OnEndOfSegment: Rewinding new clip: %s",
                  L"SourceBridge::OnEndOfSegment: switching to %s");
}

// The overlaid clip takes precedence over the element beneath it. The pointer carries no ownership
// and is good only while the entry exists.
SourceEntry* SourceBridge::GetCurrentEntry() {
  COwnedLockGuard guard(m_lock);
  if (m_next != m_playList.end()) return *m_next;
  return IsStopped() ? nullptr : *m_current;
}

CComPtr<IGraphBuilder> SourceBridge::CurrentGraph() {
  COwnedLockGuard guard(m_lock);
  // The outer lock spans both the lookup and the copy of the reference, so the entry cannot be
  // switched away in between.
  SourceEntry* entry = GetCurrentEntry();
  return entry ? entry->graph : CComPtr<IGraphBuilder>();
}

bool SourceBridge::IsLiveSourceActive() {
  COwnedLockGuard guard(m_lock);
  // The first element also stays current beneath a single-stream clip, hence the test of m_next.
  return !IsStopped() && m_next == m_playList.end() && m_current == m_playList.begin();
}

// The caller frees the string with SysFreeString. Having nothing on air is still S_OK, with a null
// name.
HRESULT SourceBridge::GetCurrentClipName(BSTR* name) {
  if (!name) return E_POINTER;
  COwnedLockGuard guard(m_lock);
  SourceEntry* entry = GetCurrentEntry();
  const std::wstring* key = entry ? KeyOf(entry) : nullptr;
  *name = key ? SysAllocStringLen(key->c_str(), static_cast<UINT>(key->size())) : nullptr;
  return S_OK;
}

}  // namespace engine
