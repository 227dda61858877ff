// The engine's side of the graph events: binding the event queue to the
// notify window, draining it by polling while no window is bound, the
// control window's private messages, and the host-chosen log file.
//
// Threads: SetWindowHandler runs on the starting and stopping threads;
// GetCurrentGraphState on the host's thread and the worker threads, under
// m_graphEventLock (then m_destroyLock when a stop event destroys the graph);
// OnControlWindowMessage on the control window's thread (and the remote
// control thread for the exit request, which takes m_graphLock to build a
// preview when no graph exists). The control window's own drain
// (GraphEventHandler) runs only while a window is bound, so the two never
// drain at once.
#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "engine/pipeline/engine_events.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {
namespace {

constexpr DWORD kPollEventTimeout = 100;

}  // namespace

const wchar_t* EventName(LONG code) {
  switch (code) {
    case EC_COMPLETE: return L"EC_COMPLETE";
    case EC_USERABORT: return L"EC_USERABORT";
    case EC_ERRORABORT: return L"EC_ERRORABORT";
    case EC_TIME: return L"EC_TIME";
    case EC_STREAM_ERROR_STOPPED: return L"EC_STREAM_ERROR_STOPPED";
    case EC_STREAM_ERROR_STILLPLAYING: return L"EC_STREAM_ERROR_STILLPLAYING";
    case EC_CLOCK_CHANGED: return L"EC_CLOCK_CHANGED";
    case EC_PAUSED: return L"EC_PAUSED";
    case EC_VMR_RENDERDEVICE_SET: return L"EC_VMR_RENDERDEVICE_SET";
    case NS_E_NOCONNECTION: return L"NS_E_NOCONNECTION";
    default: return L"EC_UNKNOWN";
  }
}

HRESULT CGraphBuilder::SetWindowHandler(HWND window, bool bind) {
  CComPtr<IMediaEventEx> events = MediaEvent();
  if (!events) {
    orvaDbgLog(TRACE, 3, L"SetWindowHandler: no event handler?");
    return S_OK;
  }
  orvaDbgLog(TRACE, 3, L"SetWindowHandler %x %d", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)),
             bind);
  const HRESULT hr = events->SetNotifyWindow(reinterpret_cast<OAHWND>(bind ? window : nullptr), WM_GRAPHNOTIFY, 0);
  if (FAILED(hr)) LogErrorW(0, L"Can't set notify window for filter graph");
  return hr;
}

// Handles one polled event; true when it stops the graph.
bool CGraphBuilder::HandlePolledEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  orvaDbgLog(TRACE, 4, L"GetCurrentGraphState: GetEvent %d %d %x %x", code, static_cast<int>(param1),
             static_cast<unsigned>(param1), static_cast<unsigned>(param2));
  switch (code) {
    case EC_COMPLETE:
      orvaDbgLog(TRACE, 3, L"OnMediaEvent EC_COMPLETE %d %d %x %x", static_cast<int>(param1), static_cast<int>(param2),
                 static_cast<unsigned>(param1), static_cast<unsigned>(param2));
      return true;
    case EC_USERABORT:
      orvaDbgLog(TRACE, 3, L"OnMediaControlEvent EC_USERABORT %d %d %x %x", static_cast<int>(param1),
                 static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
      return true;
    case EC_ERRORABORT:
      orvaDbgLog(TRACE, 3, L"OnMediaEvent EC_ERRORABORT %d %d %x %x", static_cast<int>(param1),
                 static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
      if (static_cast<HRESULT>(param1) == NS_E_NOCONNECTION) {
        LogErrorW(0, L"No Network Connection to Server (NS_E_NOCONNECTION)");
        SetLastError(NS_E_NOCONNECTION, L"No Network Connection to Server (NS_E_NOCONNECTION)");
      } else if (static_cast<HRESULT>(param1) == NS_E_BUSY) {
        LogErrorW(0, L"Network Error: Requested Resource is in use. (NS_E_BUSY)");
        SetLastError(NS_E_BUSY, L"Network Error: Requested Resource is in use. (NS_E_BUSY)");
      }
      return true;
    case EC_FULLSCREEN_LOST:
      orvaDbgLog(TRACE, 3, L"OnMediaControlEvent EC_FULLSCREEN_LOST %d %d %x %x", static_cast<int>(param1),
                 static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
      return false;
    case EC_ORVA_RTMP_WRITER_STATS:
      orvaDbgLog(TRACE, 3, L"OnMediaControlEvent EC_ORVA_RTMP_WRITER_STATS");
      if (param1) AdaptiveBitrate(*reinterpret_cast<RTMPWriterStatistics*>(param1));
      return false;
    default: return false;
  }
}

int CGraphBuilder::GetCurrentGraphState() {
  COwnedLockGuard guard(m_graphEventLock);
  bool stop = false;
  for (CComPtr<IMediaEventEx> events = MediaEvent(); events && !NotifyWindow(); events = MediaEvent()) {
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (FAILED(events->GetEvent(&code, &param1, &param2, kPollEventTimeout))) break;
    stop = HandlePolledEvent(code, param1, param2) || stop;
    events->FreeEventParams(code, param1, param2);
  }
  if (stop) {
    orvaDbgLog(TRACE, 1, L"GetCurrentGraphState: STOP");
    DestroyGraph();
  }
  int state = m_engineState.load();
  OAFilterState graphState = State_Running;
  if (CComPtr<IMediaControl> control = MediaControl();
      control && SUCCEEDED(control->GetState(0, &graphState)) && graphState == State_Stopped) {
    state = 0;
  }
  return state;
}

LRESULT CGraphBuilder::OnControlWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) {
  if (message == kClipSegmentEndedMessage) {
    *handled = TRUE;
    OnClipSegmentEnded(wParam, lParam);
    return 0;
  }
  if (message == kBridgeNotificationMessage) {
    *handled = TRUE;  // the render graph's notification through the bridge: only acknowledged
    return 0;
  }
  if (message != kRemoteExitMessage) return 0;
  COwnedLockGuard guard(m_graphLock);
  if (!Graph()) BuildGraph(GraphKind::kPreview, m_controlWindow.load());
  if (CComQIPtr<IMediaEventSink> sink(Graph().p); sink) sink->Notify(EXIT_APPLICATION_FROM_REMOTE, 0, 0);
  return 0;
}

HRESULT CGraphBuilder::SetLogging(const wchar_t* fileName, int level) {
  const std::wstring name = fileName ? fileName : L"";
  m_logLevel = level;
  m_logFileName = name;
  m_logToFile = name.empty() ? 0 : 1;
  const HRESULT hr = orvaDbgSetLogFile(name.c_str(), level, &m_logLock);
  orvaDbgLog(TRACE, 1, L"Logging to %s", name.c_str());
  return hr;
}

}  // namespace engine
