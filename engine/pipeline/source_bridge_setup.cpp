// The engine's side of the clip source bridge: creating and freeing it,
// setting it up while a graph is built (the live source or the source file,
// then the saved clips), and running and stopping it in place of the graph.
//
// Threads: the control window's thread (graph building, tear-down, commands).
// Locks: m_graphPointersLock around the bridge pointer only; the bridge's own
// lock inside its calls. A BridgeError raised by the bridge is caught here
// (SetupSourceBridge, FreeSourceBridge, RunGraph, StopGraph), logged and answered.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/source_bridge.h"

namespace engine {
namespace {

// Owns the bridge's lifetime on the engine's side and turns its raised errors into HRESULTs.
// SetupSourceBridge creates a bridge or resets the one in use, gives it the render graph and a
// first source, and then adds the clips saved when an earlier bridge was freed. The pointer and
// the flag m_sourceBridgeActive are shared state: callers go through ActiveSourceBridge, which
// hands out a counted reference, so a bridge freed meanwhile survives until the call using it
// ends. Running and stopping then pass straight to the bridge.
void LogBridgeError(const wchar_t* where, HRESULT hr) {
  LogErrorW(0, L"%s: SourceBridge failed with 0x%x", where, static_cast<unsigned>(hr));
}

}  // namespace

// The flag gives a quick answer without the lock. It may drop to 0 between the test and the lock,
// in which case the pointer can already be empty, so callers must check for null either way.
std::shared_ptr<SourceBridge> CGraphBuilder::ActiveSourceBridge() {
  if (!m_sourceBridgeActive.load()) return nullptr;
  std::lock_guard guard(m_graphPointersLock);
  return m_pSourceBridge;
}

HRESULT CGraphBuilder::InitSourceBridge(HWND window) {
  orvaDbgLog(TRACE, 9, L"InitSourceBridge:+ hWnd 0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
  // The old bridge goes first, which also moves its clips into m_savedClipList for the next setup.
  FreeSourceBridge();
  std::shared_ptr<SourceBridge> bridge;
  try {
    // Constructed outside the lock, and published only when complete. On failure the flag stays 0
    // and the caller gets E_FAIL; the component's own code appears in the log.
    bridge = std::make_shared<SourceBridge>(window, kClipSegmentEndedMessage, kBridgeNotificationMessage);
  } catch (const BridgeError& error) {
    orvaDbgLog(TRACE, 9, L"InitSourceBridge:- Failed with 0x%x (component: 0x%x)", static_cast<unsigned>(E_FAIL),
               static_cast<unsigned>(error.hr));
    return E_FAIL;
  }
  {
    std::lock_guard guard(m_graphPointersLock);
    m_pSourceBridge = bridge;
  }
  // Raised after the pointer is stored, so that a thread seeing 1 finds the bridge;
  // FreeSourceBridge goes the opposite way and lowers it first.
  m_sourceBridgeActive.store(1);
  orvaDbgLog(TRACE, 9, L"InitSourceBridge:- success");
  return S_OK;
}

void CGraphBuilder::FreeSourceBridge() {
  orvaDbgLog(TRACE, 9, L"FreeSourceBridge:+");
  m_sourceBridgeActive.store(0);
  std::shared_ptr<SourceBridge> bridge;
  {
    std::lock_guard guard(m_graphPointersLock);
    // The swap leaves the member empty and moves the slow work of stopping graphs out of the lock.
    // A second call finds nothing and leaves the saved clips as they are.
    bridge.swap(m_pSourceBridge);
  }
  if (bridge) {
    try {
      m_savedClipList = bridge->ClearGraphs();
      orvaDbgLog(TRACE, 9, L"FreeSourceBridge: Stopping SourceBridge");
      bridge->Stop();
    } catch (const BridgeError& error) {
      // An error raised by either call ends the stopping work, yet the reference is still dropped
      // below.
      LogBridgeError(L"FreeSourceBridge", error.hr);
    }
    orvaDbgLog(TRACE, 9, L"FreeSourceBridge: Deleting SourceBridge");
    bridge.reset();  // a clip-position query still running keeps it until it returns
  }
  orvaDbgLog(TRACE, 9, L"FreeSourceBridge:-");
}

// Prepares the bridge while the graph is built. With the setting at 0 it returns S_OK without
// making a bridge, so success does not mean that one exists.
HRESULT CGraphBuilder::SetupSourceBridge(bool video, bool audio, HWND window) {
  const int use = InternalConfig(L"UseSourceBridge", Setting(&EngineSettings::m_useSourceBridge));
  UpdateSettings([&](EngineSettings& s) { s.m_useSourceBridge = use; });
  if (use == 0) return S_OK;
  orvaDbgLog(TRACE, 1, L"BuildGraph: use of SourceBridge is enabled");
  try {
    std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
    if (!bridge) {
      const HRESULT hr = InitSourceBridge(window);
      if (FAILED(hr)) {
        LogErrorW(0, L"BuildGraph: Failed to create SourceBridge - hr: 0x%x", static_cast<unsigned>(hr));
        SetLastError(hr, L"The clip bridge component could not be created (is clipbridge.so registered?)");
        return hr;
      }
      bridge = ActiveSourceBridge();
    } else {
      bridge->Reset();
    }
    // Streams and render graph come before any source, because AddCaptureSource picks its filters
    // by the stream flags and links the render graph to the new sink.
    bridge->SetupStreams(video, audio);
    bridge->SetRenderGraph(Graph());
    const EngineSettings s = Settings();
    const int source = s.m_videoSource[0];
    // The source added here precedes the saved clips in the play list. That order matters: the
    // switching code treats the first element as the live source, even when it is a file.
    if (source == kSourceFile) {
      SourceEntry* entry = nullptr;
      HRESULT hr = bridge->AddClip(SourceFileName(0).c_str(), &entry);
      // A success code without an entry is handled as a failure too and becomes E_FAIL.
      if (FAILED(hr) || !entry) {
        LogErrorW(0, L"BuildGraph: Failed to set file source to SourceBridge - hr: 0x%x", static_cast<unsigned>(hr));
        SetLastError(FAILED(hr) ? hr : E_FAIL, L"The source file could not be opened: " + SourceFileName(0));
        return FAILED(hr) ? hr : E_FAIL;
      }
    } else {
      CComPtr<IBaseFilter> videoFilter, audioFilter;
      if (video) {
        // Neither a missing filter nor a failed configuration ends the setup here;
        // AddCaptureSource decides whether what is left is enough.
        if (CreateSourceFilter(true, source, &videoFilter) == 0 && videoFilter) {
          const HRESULT configured = ConfigureVideoCaptureDevice(videoFilter, 0);
          if (FAILED(configured)) {
            orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice (2) FAILED: 0x%x", static_cast<unsigned>(configured));
          }
        } else {
          LogErrorW(0, L"BuildGraph: Failed to get video capture source for SourceBridge");
        }
      }
      if (audio) {
        if (s.m_audioSource == kSourceCaptureCard && source == kSourceCaptureCard) {
          // One card serves both streams, so the same filter is passed twice with a reference for
          // each; AddCaptureSource recognises the pair and adds it once.
          audioFilter = videoFilter;
        } else {
          CreateSourceFilter(false, s.m_audioSource, &audioFilter);
        }
        if (audioFilter) {
          std::lock_guard guard(m_graphPointersLock);
          m_graph.m_pBridgeAudioSource = audioFilter;
        } else {
          LogErrorW(0, L"BuildGraph: Failed to get audio capture source for SourceBridge");
        }
      }
      // Detach hands the references over, matching the Attach on the other side; releasing them
      // here as well would free the filters too early.
      const HRESULT hr = bridge->AddCaptureSource(videoFilter.Detach(), audioFilter.Detach(), L"Capture Source");
      if (FAILED(hr)) {
        LogErrorW(0, L"BuildGraph: Failed to set captures sources to SourceBridge - hr: 0x%x",
                  static_cast<unsigned>(hr));
        return hr;
      }
    }
    bridge->RestoreClips();
    // A saved clip that can no longer be opened is logged and skipped, so one lost file does not
    // fail the whole build.
    for (const auto& [name, behaviour] : m_savedClipList) {
      SourceEntry* entry = nullptr;
      const HRESULT hr = bridge->AddClip(name.c_str(), &entry);
      if (SUCCEEDED(hr) && entry) {
        bridge->SetBehaviour(name.c_str(), behaviour);
      } else {
        LogErrorW(0, L"ControlCommand: Failed to set clip to SourceBridge - hr: 0x%x", static_cast<unsigned>(hr));
      }
    }
    CComQIPtr<IBaseFilter> renderSource(bridge->GetRenderSourceFilter());
    if (!renderSource) {
      LogErrorW(0, L"BuildGraph: Failed to get bridge source filter");
      return E_FAIL;
    }
    return S_OK;
  } catch (const BridgeError& error) {
    LogBridgeError(L"SetupSourceBridge", error.hr);
    return error.hr;
  }
}

// The local reference keeps the bridge alive for the whole call, and a raised BridgeError becomes
// the return value. StopSourceBridge works the same way.
HRESULT CGraphBuilder::RunSourceBridge() {
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  if (!bridge) {
    orvaDbgLog(TRACE, 0, L"RunGraph: Failed - SourceBridge not found");
    return E_FAIL;
  }
  try {
    return bridge->Run();
  } catch (const BridgeError& error) {
    LogBridgeError(L"RunGraph", error.hr);
    return error.hr;
  }
}

HRESULT CGraphBuilder::StopSourceBridge() {
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  if (!bridge) {
    orvaDbgLog(TRACE, 0, L"StopGraph: Failed - SourceBridge not found");
    return E_FAIL;
  }
  try {
    return bridge->Stop();
  } catch (const BridgeError& error) {
    LogBridgeError(L"StopGraph", error.hr);
    return error.hr;
  }
}

// Null when there is no bridge, no render source yet, or a source without IBaseFilter.
CComPtr<IBaseFilter> CGraphBuilder::BridgeSourceFilter() {
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  CComQIPtr<IBaseFilter> source(bridge ? bridge->GetRenderSourceFilter() : nullptr);
  return CComPtr<IBaseFilter>(source.p);
}

// Puts the bridge's filter in slot 0 of the video sources, where a capture filter would otherwise
// stand. The name and filter are written on success only.
HRESULT CGraphBuilder::TakeBridgeSource(std::wstring& name, CComPtr<IBaseFilter>& out) {
  CComPtr<IBaseFilter> source = BridgeSourceFilter();
  if (!source) {
    LogErrorW(0, L"BuildGraph: Failed to get bridge source filter");
    return E_FAIL;
  }
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pVideoSourceFilter[0] = source;
  }
  out = source;
  name = L"Capture Source Filter 0";
  return 0;
}

// Without a bridge the answer is false, so false does not prove that a clip is on air.
bool CGraphBuilder::IsSourceBridgeOnLiveEntry() {
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  return bridge && bridge->IsLiveSourceActive();
}

}  // namespace engine
