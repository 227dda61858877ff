// Testing whether a capture device can be used now: the device goes into a
// graph of its own with a null renderer, which is paused, never run.
// Runs on the thread that builds the graph; it touches none of the engine's
// graph state (the test graph is private).
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

HRESULT CreateTestGraph(CComPtr<IGraphBuilder>& graph) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return hr;
  CComPtr<ICaptureGraphBuilder2> builder;
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
  return FAILED(hr) ? hr : builder->SetFiltergraph(graph);
}

}  // namespace

// The device is bound from its list entry for video as for audio (a video
// device's further set-up belongs to the graph build, not to this test).
HRESULT CGraphBuilder::CheckIfDeviceIsBusy(bool video, int index) {
  CComPtr<IGraphBuilder> graph;
  HRESULT hr = CreateTestGraph(graph);
  if (FAILED(hr)) return hr;
  CComPtr<IBaseFilter> renderer;
  hr = CreateFilter(&renderer, CLSID_NullRenderer, L"CheckIfDeviceIsBusy: Can't create null renderer", nullptr);
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(renderer, L"Null Renderer");
  if (FAILED(hr)) return hr;
  CComPtr<IBaseFilter> device;
  if (SUCCEEDED(GetCaptureDevice(video, index, &device))) {
    hr = graph->AddFilter(device, video ? L"Capture" : L"Audio Capture Source");
    if (SUCCEEDED(hr)) hr = FiltersConnect(graph, device, renderer, GUID_NULL, false, false, video, false, nullptr);
  }
  if (FAILED(hr)) return hr;
  CComQIPtr<IMediaControl> control(graph.p);
  if (!control) return E_NOINTERFACE;
  hr = control->Pause();
  control->Stop();
  RemoveAllFilters(graph);
  return hr;
}

}  // namespace engine
