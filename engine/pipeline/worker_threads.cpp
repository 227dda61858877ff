// The engine's worker threads: CPU load (with event polling), reconnect and
// overlay refresh, and the stream restart they and the event handling ask for.
//
// Threads: each body runs on its own thread and holds the engine only weakly,
// taking a strong reference for one round at a time, so an engine released
// by its host ends its threads at their next round and a thread abandoned
// after its stop time-out never touches freed memory. A round takes the
// locks of what it calls: m_graphEventLock (GetCurrentGraphState), and in the
// reconnect round m_graphLock then m_destroyLock (StartBroadcast,
// StopBroadcast). Starting and stopping take m_graphPointersLock only around
// the reconnect enable event.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/util/cpu_load.h"
#include "winbase/clock.h"

namespace engine {
namespace {

constexpr DWORD kThreadStopTimeout = 2000;
constexpr DWORD kReconnectPollInterval = 200;
constexpr int kMinimumRefreshInterval = 500;

// A body that waits `interval()` on its stop event between the rounds; the
// round answers false to end the thread.
template <class Interval, class Round>
CEngineThread::Body Periodic(std::weak_ptr<CGraphBuilder> weak, Interval interval, Round round) {
  return [weak = std::move(weak), interval, round](CEventHandle& stop) {
    while (true) {
      DWORD wait = 0;
      if (auto self = weak.lock()) {
        wait = interval(*self);
      } else {
        return;
      }
      if (stop.Wait(wait)) return;
      auto self = weak.lock();
      if (!self || !round(*self)) return;
    }
  };
}

}  // namespace

struct CGraphBuilder::ReconnectEvents {
  CEventHandle enable{true};
};

void CGraphBuilder::StartCpuLoadThread() {
  if (Setting(&EngineSettings::m_cpuLoadInterval) <= 0) return;
  auto meter = std::make_shared<CpuLoadMeter>();
  m_cpuLoadThread.Start(Periodic(
      weak_from_this(), [](CGraphBuilder& self) { return DWORD(self.Setting(&EngineSettings::m_cpuLoadInterval)); },
      [meter](CGraphBuilder& self) {
        if (self.GetCurrentGraphState() != 0) self.m_cpuLoad.store(meter->Measure());
        return true;
      }));
}

void CGraphBuilder::StopCpuLoadThread() {
  m_cpuLoadThread.Stop(kThreadStopTimeout, L"*** WARNING: CpuLoadThread terminated.");
}

void CGraphBuilder::StartRefreshOverlaysThread() {
  if (Setting(&EngineSettings::m_refreshOverlaysInterval) < kMinimumRefreshInterval) return;
  m_refreshOverlaysThread.Start(Periodic(
      weak_from_this(),
      [](CGraphBuilder& self) { return DWORD(self.Setting(&EngineSettings::m_refreshOverlaysInterval)); },
      [](CGraphBuilder& self) {
        if (self.GetCurrentGraphState() != 0) self.SetConfig(L"RefreshOverlayItem", L"-1");
        return true;
      }));
}

void CGraphBuilder::StopRefreshOverlaysThread() {
  m_refreshOverlaysThread.Stop(kThreadStopTimeout, L"*** WARNING: RefreshOverlaysThread terminated.");
}

void CGraphBuilder::StartReconnectThread() {
  if (m_reconnectThread.IsStarted()) return;
  std::shared_ptr<ReconnectEvents> events;
  {
    std::lock_guard guard(m_graphPointersLock);
    if (!m_reconnectEvents) m_reconnectEvents = std::make_shared<ReconnectEvents>();
    events = m_reconnectEvents;
  }
  const EngineSettings settings = Settings();
  int attempts = settings.m_useUnlimitedReconnect ? -1 : settings.m_reconnectAttempts;
  if (settings.m_useInternalReconnect == 1) attempts = 0;
  auto state = std::make_shared<ReconnectState>(ReconnectState{attempts, GetTickCount()});
  orvaDbgLog(TRACE, 1, L"ReconnectThread started. %d/%d, internal=%d", settings.m_reconnectPeriod,
             settings.m_reconnectAttempts, settings.m_useInternalReconnect);
  m_reconnectThread.Start(Periodic(
      weak_from_this(), [](CGraphBuilder&) { return kReconnectPollInterval; },
      [events, state](CGraphBuilder& self) {
        if (!events->enable.Wait(0) || self.GetCurrentGraphState() != 0) return true;
        if (self.ReconnectRound(*state)) return true;
        orvaDbgLog(TRACE, 1, L"ReconnectThread end");
        return false;
      }));
}

// One poll of a stopped, armed broadcast: false ends the thread.
bool CGraphBuilder::ReconnectRound(ReconnectState& state) {
  const DWORD now = GetTickCount();
  const EngineSettings settings = Settings();
  if (GetOutputCount() > 1 && GetLastError() == 0x780) {
    orvaDbgLog(TRACE, 1, L"Disable Reconnect, because MP4 writer failed. (MP4 and RTMP writer are in the graph.)");
    StopBroadcast(NotifyWindow(), false);
    return false;
  }
  if (now - state.last <= static_cast<DWORD>(settings.m_reconnectPeriod)) return true;  // the clock wraps
  orvaDbgLog(TRACE, 1, L"ReconnectTime triggered: %d attempts.", state.attempts);
  state.last = now;
  if (settings.m_useInternalReconnect == 1) {
    orvaDbgLog(TRACE, 1, L"Reconnect: internalBreak.");
    return false;
  }
  // The count is tested before it is used, so N attempts give N restarts.
  if (state.attempts > 0 || state.attempts == -1) {
    if (state.attempts > 0) --state.attempts;
    orvaDbgLog(TRACE, 1, L"ReconnectThread: Re-StartBroadcast %d.", now);
    StartBroadcast(NotifyWindow(), false);
  } else {
    orvaDbgLog(TRACE, 1, L"ReconnectThread: DO NOT Re-StartBroadcast %d., no more attempts", now);
    StopBroadcast(NotifyWindow(), false);
    state.attempts = settings.m_reconnectAttempts;
  }
  return true;
}

void CGraphBuilder::StopReconnectThread() {
  std::shared_ptr<ReconnectEvents> events;
  {
    std::lock_guard guard(m_graphPointersLock);
    events = std::move(m_reconnectEvents);
  }
  if (events) events->enable.Reset();
  if (!m_reconnectThread.IsStarted()) return;
  m_reconnectThread.Stop(kThreadStopTimeout, L"*** WARNING: ReconnectThread terminated.");
  orvaDbgLog(TRACE, 1, L"Closed ReconnectThread");
}

void CGraphBuilder::ArmReconnection() {
  std::lock_guard guard(m_graphPointersLock);
  if (m_reconnectEvents) m_reconnectEvents->enable.Set();
}

bool CGraphBuilder::IsReconnectionArmed() {
  std::lock_guard guard(m_graphPointersLock);
  return m_reconnectEvents && m_reconnectEvents->enable.Wait(0);
}

}  // namespace engine
