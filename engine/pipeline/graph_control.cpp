// Starting and stopping a broadcast or a preview, and running and stopping
// the graph.
//
// Threads: the host's thread, the remote-control thread and the reconnect
// thread. Locks: m_graphLock for each start and stop (then m_destroyLock in
// DestroyGraph); the "LockGraph" check and the start-stop-without-destroying
// paths take none.
#include "com/errorinfo.h"
#include "common/debuglog.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/clock.h"
#include "winbase/format.h"
#include "winbase/thread.h"

namespace engine {
namespace {

constexpr LONG kRunningStateTimeout = 1000;
constexpr int kRunningStateRetries = 10;
constexpr DWORD kRunningStateRetryPause = 10;
constexpr HRESULT kDeviceBusy = static_cast<HRESULT>(0x800705AA);
constexpr HRESULT kAuthenticationFailed = static_cast<HRESULT>(0x80070056);
constexpr HRESULT kNetworkConnection = static_cast<HRESULT>(0x80070058);
constexpr DWORD kErrorUnhandledException = 574;

// The system's text of the run failures the engine tells apart.
const wchar_t* ErrorText(HRESULT hr) {
  switch (hr) {
    case kDeviceBusy: return L"Insufficient system resources exist to complete the requested service.";
    case kAuthenticationFailed: return L"The specified network password is not correct.";
    case kNetworkConnection: return L"The network request was not accepted.";
    default: return L"Unspecified error";
  }
}

void LogRunFailure(HRESULT hr) {
  orvaDbgLog(TRACE, 1, L"Error: %s (0x%08x)", ErrorText(hr), hr);
  if (hr == kDeviceBusy) {
    LogErrorW(0, L"System Error - probably device busy?");
    LogErrorW(0, L"StartBroadcasting: graph running failed! x%x", hr);
  } else if (hr == kAuthenticationFailed) {
    LogErrorW(0, L"StartBroadcasting: Error: authentication failed!");
  } else if (hr == kNetworkConnection) {
    LogErrorW(0, L"StartBroadcasting: Error: network connection");
  } else {
    LogErrorW(0, L"StartBroadcasting: graph running failed! x%x", hr);
  }
}

}  // namespace

void CGraphBuilder::LoadSettingsOnFirstUse() {
  if (m_engineState.load() == -1) LoadRegistrySettings(nullptr);
}

HRESULT CGraphBuilder::StartBroadcast(HWND notifyWindow, bool startWorkerThreads) {
  if (Setting(&EngineSettings::m_lockGraph)) {
    orvaDbgLog(TRACE, 1, L"Graph is locked - prevented StartBroadcast()");
    return S_OK;
  }
  COwnedLockGuard guard(m_graphLock);
  orvaDbgLog(TRACE, 1, L"StartBroadcast");
  LoadSettingsOnFirstUse();
  DestroyGraph();
  ResetAdaptiveBitrate();  // every broadcast adapts afresh
  m_cpuLoad.store(0);
  if (startWorkerThreads) {
    StartReconnectThread();
    StartCpuLoadThread();
  }
  StartRefreshOverlaysThread();
  m_notifyWindow.store(notifyWindow);
  HRESULT hr = BuildGraph(GraphKind::kBroadcast, notifyWindow);
  if (m_sinkSetupFailed.load()) hr = E_FAIL;
  LogConfigDump();
  if (FAILED(hr)) {
    DestroyGraph();
    return hr;
  }
  hr = RunGraph(notifyWindow);
  if (FAILED(hr)) {
    LogRunFailure(hr);
    RecordRunFailure(hr);
    DestroyGraph();
    return hr;
  }
  return AwaitRunningBroadcast();
}

// Waits for the running state of a broadcast just run and finishes its start.
HRESULT CGraphBuilder::AwaitRunningBroadcast() {
  CComPtr<IMediaControl> control = MediaControl();
  OAFilterState state = State_Stopped;
  HRESULT hr = control->GetState(kRunningStateTimeout, &state);
  for (int retry = 0; hr != S_OK && retry < kRunningStateRetries; ++retry) {
    Sleep(kRunningStateRetryPause);
    hr = control->GetState(kRunningStateTimeout, &state);
  }
  if (hr == VFW_S_STATE_INTERMEDIATE) {
    // The graph runs on towards its state; the engine reports what the graph is in now.
    LogErrorW(0, L"StartBroadcasting: VFW_S_STATE_INTERMEDIATE");
    m_engineState.store(state == State_Running ? 2 : 0);
    return hr;
  }
  if (FAILED(hr)) LogErrorW(0, L"StartBroadcasting: graph running failed!");
  if (hr != S_OK || state != State_Running) {
    DestroyGraph();
    return hr;
  }
  if (IsSingleMp4Output()) {
    orvaDbgLog(TRACE, 1, L"Disable Reconnect for MP4 only");
  } else {
    orvaDbgLog(TRACE, 1, L"Enable Reconnect");
    ArmReconnection();
  }
  m_engineState.store(2);
  orvaDbgLog(TRACE, 1, L"Running Broadcast");
  if (Setting(&EngineSettings::m_autoApplyAdaptiveBitrate)) StartAtStartBitrate();
  ReportFailedOutputs();
  CComQIPtr<IMediaEventSink> sink(Graph().p);
  if (!sink) {
    orvaDbgLog(TRACE, 5, L"No Notify Sink?");
    return hr;
  }
  orvaDbgLog(TRACE, 1, L"Notify EC_STATE_CHANGE Running");
  return sink->Notify(EC_STATE_CHANGE, State_Running, 0);
}

// An adaptive broadcast starts output 0 at "StartBitrate"; the configured
// bitrate stays the maximum the adaptation rises to (also when the encoder
// takes no change on the fly, which would make the start bitrate the maximum).
void CGraphBuilder::StartAtStartBitrate() {
  const int maximum = Setting(&EngineSettings::m_videoBitrate);
  SetVideoBitrate(0, Setting(&EngineSettings::m_startBitrate));
  UpdateSettings([&](EngineSettings& s) { s.m_videoBitrate = maximum; });
}

// One encoder group whose first output writes an MP4 file: nothing to reconnect.
bool CGraphBuilder::IsSingleMp4Output() {
  std::lock_guard guard(m_outputsLock);
  if (m_encoderGroups.size() != 1 || m_outputConfigurations.empty()) return false;
  const int sinkType = m_outputConfigurations[0].sinkType;
  return sinkType == kSinkMp4 || sinkType == kSinkMp4Other;
}

HRESULT CGraphBuilder::StartPreview(HWND notifyWindow) {
  if (Setting(&EngineSettings::m_lockGraph)) {
    orvaDbgLog(TRACE, 1, L"Graph is locked - prevented StartPreview()");
    return S_OK;
  }
  if (Setting(&EngineSettings::m_startStopWithoutDestroyingGraph)) {
    const HRESULT hr = RunGraph(notifyWindow);
    if (FAILED(hr)) {
      LogErrorW(0, L"StartPreview: graph running failed! 0x%x", hr);
      return hr;
    }
    m_engineState.store(1);
    return hr;
  }
  COwnedLockGuard guard(m_graphLock);
  orvaDbgLog(TRACE, 1, L"StartPreview");
  LoadSettingsOnFirstUse();
  DestroyGraph();
  m_notifyWindow.store(notifyWindow);
  HRESULT hr = BuildGraph(GraphKind::kPreview, notifyWindow);
  if (FAILED(hr)) {
    orvaDbgLog(ERROR, 0, L"Error building preview");
    DestroyGraph();
    return hr;
  }
  StartRefreshOverlaysThread();
  hr = RunGraph(notifyWindow);
  if (FAILED(hr)) {
    LogErrorW(0, L"StartPreview: graph running failed! 0x%x", hr);
    RecordRunFailure(hr);
    orvaDbgLog(TRACE, 1, L"Running Preview");
    DestroyGraph();
    return hr;
  }
  m_engineState.store(1);
  orvaDbgLog(TRACE, 1, L"Running Preview");
  return hr;
}

HRESULT CGraphBuilder::StopBroadcast(HWND, bool stopWorkerThreads) {
  if (Setting(&EngineSettings::m_lockGraph)) {
    orvaDbgLog(TRACE, 1, L"Graph is locked - prevented StopBroadcast()");
    return S_OK;
  }
  COwnedLockGuard guard(m_graphLock);
  orvaDbgLog(TRACE, 1, L"StopBroadcast");
  StopCpuLoadThread();
  StopRefreshOverlaysThread();
  LoadSettingsOnFirstUse();
  if (stopWorkerThreads) StopReconnectThread();
  m_stoppingBroadcast.store(true);
  DrainGraph();
  DestroyGraph();
  m_stoppingBroadcast.store(false);
  return S_OK;
}

HRESULT CGraphBuilder::StopPreview() {
  if (Setting(&EngineSettings::m_lockGraph)) {
    orvaDbgLog(TRACE, 1, L"Graph is locked - prevented StopPreview()");
    return S_OK;
  }
  if (Setting(&EngineSettings::m_startStopWithoutDestroyingGraph)) {
    StopGraph();
    return S_OK;
  }
  COwnedLockGuard guard(m_graphLock);
  orvaDbgLog(TRACE, 1, L"StopPreview");
  LoadSettingsOnFirstUse();
  DestroyGraph();
  return S_OK;
}

// A filter that refuses to run tells why in the error info (a writer that
// cannot open its output, an encoder that refuses its settings): the host's
// last error is that reason.
void CGraphBuilder::RecordRunFailure(HRESULT hr) {
  const std::wstring reason = com::TakeErrorDescription();
  SetLastError(hr, reason.empty() ? winbase::FormatW(L"the graph could not be run (0x%08X)", hr) : reason);
}

HRESULT CGraphBuilder::RunGraph(HWND notifyWindow) {
  SetWindowHandler(notifyWindow, true);
  SetErrorInfo(0, nullptr);  // what an earlier call left must not describe this run
  orvaDbgLog(TRACE, 1, L"MediaControl->Run()");
  m_runStartTime.store(timeGetTime());
  m_streamTime.store(m_runStartTime.load());
  if (SourceBridgeActive()) return RunSourceBridge();
  CComPtr<IMediaControl> control = MediaControl();
  if (!control) return E_POINTER;
  try {
    return control->Run();
  } catch (...) {
    LogErrorW(0, L"Exception in Control.Run(), probably capture driver issue");
    return HRESULT_FROM_WIN32(kErrorUnhandledException);
  }
}

HRESULT CGraphBuilder::StopGraph() {
  orvaDbgLog(TRACE, 0, L"Stopping.");
  StopRefreshOverlaysThread();
  HRESULT hr = E_POINTER;
  if (SourceBridgeActive()) {
    hr = StopSourceBridge();
  } else if (CComPtr<IMediaControl> control = MediaControl()) {
    try {
      hr = control->Stop();
      if (FAILED(hr)) {
        LogErrorW(0, L"Failed to stop filter graph via IMediaControl interface");
      } else {
        orvaDbgLog(TRACE, 1, L"Stopping ok.");
      }
    } catch (...) {
      LogErrorW(0, L"exception on StopGraph");
      hr = E_FAIL;
    }
  }
  SetWindowHandler(nullptr, false);
  return hr;
}

}  // namespace engine
