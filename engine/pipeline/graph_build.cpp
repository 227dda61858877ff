// The frame of every graph build: a new Filter Graph Manager with its
// capture graph builder, control and event interfaces, then the body of a
// preview or broadcast from the engine's recipe, then the graph file.
// Runs on the starting thread under m_graphLock (the remote exit request:
// the remote-control thread).
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/standard_graph_recipe.h"
#include "strmbase/uuids.h"

namespace engine {

HRESULT CGraphBuilder::CreateInstanceOfGraphBuilder(IGraphBuilder** graph) {
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, reinterpret_cast<void**>(graph));
  if (SUCCEEDED(hr) && *graph) return hr;
  LogErrorW(0, L"CGraphBuilder::CreateInstanceOfGraphBuilder FAIL: Can't create FilterGraph COM Object hr=0x%X", hr);
  if (hr != CO_E_NOTINITIALIZED) return hr;
  orvaDbgLog(TRACE, 1,
             L"CGraphBuilder::CreateInstanceOfGraphBuilder: CoInitialize was not invoked yet, trying to create "
             L"FilterGraph COM Object one more time");
  if (FAILED(CoInitialize(nullptr))) return hr;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, reinterpret_cast<void**>(graph));
  if (FAILED(hr) || !*graph) {
    LogErrorW(0, L"CGraphBuilder::CreateInstanceOfGraphBuilder: FAIL2 Can't create FilterGraph COM Object hr=0x%X", hr);
  }
  return hr;
}

// The graph, its capture graph builder and its control and event interfaces.
HRESULT CGraphBuilder::CreateGraphObjects() {
  EngineGraph created;
  HRESULT hr = CreateInstanceOfGraphBuilder(&created.m_pGraph);
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&created.m_pCaptureGraphBuilder));
  if (FAILED(hr) || !created.m_pGraph || !created.m_pCaptureGraphBuilder) {
    LogErrorW(0, L"Can't create CaptureGraphBuilder COM Object");
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = created.m_pCaptureGraphBuilder->SetFiltergraph(created.m_pGraph);
  if (FAILED(hr)) {
    LogErrorW(0, L"Can't create FilterGraph COM Object hr=0x%X", hr);
    return hr;
  }
  created.m_pMediaControl = CComQIPtr<IMediaControl>(created.m_pGraph.p);
  if (!created.m_pMediaControl) {
    LogErrorW(0, L"Can't get IMediaControl interface from FilterGraph");
    return hr;
  }
  created.m_pMediaEvent = CComQIPtr<IMediaEventEx>(created.m_pGraph.p);
  if (!created.m_pMediaEvent) LogErrorW(0, L"Can't get IMediaEventEx interface from FilterGraph");
  std::lock_guard guard(m_graphPointersLock);
  m_graph = std::move(created);
  return hr;
}

HRESULT CGraphBuilder::BuildGraph(GraphKind kind, HWND notifyWindow) {
  const bool broadcast = kind == GraphKind::kBroadcast;
  orvaDbgLog(TRACE, 1, broadcast ? L"Build Broadcast graph" : L"Build Preview graph");
  {
    std::lock_guard guard(m_errorLock);
    m_lastHRError = 0;
  }
  m_captureOutputIsDV.store(0);
  m_sinkSetupFailed.store(0);  // a failed writer set-up fails its own build only
  m_sourceAudioIsAC3.store(0);
  m_mpegSplitterUsed.store(0);
  HRESULT hr = CreateGraphObjects();
  if (FAILED(hr) || !Graph()) return FAILED(hr) ? hr : E_FAIL;
  if (orvaDbgCheckModuleLevel(TRACE, 1)) {
    DWORD cookie = 0;
    if (FAILED(AddGraphToRot(Graph(), &cookie))) orvaDbgLog(TRACE, 3, L"Failed adding to ROT");
  }
  orvaDbgLog(TRACE, 3, L"--- BuildGraph");
  m_knownFilterNames.clear();
  if (!m_recipe) m_recipe = std::make_shared<StandardGraphRecipe>();
  hr = m_recipe->Build(*this, kind, notifyWindow);
  if (SUCCEEDED(hr) && !broadcast) SetWindowHandler(notifyWindow, true);  // a preview reports from the start
  SaveGraphAndListFilters(broadcast ? L"live_encode.grf" : L"live_preview.grf");
  if (FAILED(hr)) {
    LogErrorW(0, L"Error during filter graph build.");
    orvaDbgLog(TRACE, 1, broadcast ? L"Build Broadcast Graph Failed!" : L"Build Preview Graph Failed!");
  }
  return hr;
}

void CGraphBuilder::SetGraphRecipe(std::shared_ptr<IGraphRecipe> recipe) {
  COwnedLockGuard guard(m_graphLock);
  m_recipe = std::move(recipe);
}

}  // namespace engine
