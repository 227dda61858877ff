// Stand-ins for the source and output steps that are built on their own
// branches; the graph recipe calls them. Each answers "not built".
#include "engine/pipeline/graph_builder.h"

namespace engine {

HRESULT CGraphBuilder::AddVideoCaptureSource(bool&, std::wstring&, CComPtr<IBaseFilter>&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::AddMixerSources(std::wstring&, CComPtr<IBaseFilter>&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::DetermineAudioSource(bool, bool&, int&, bool) { return E_NOTIMPL; }

}  // namespace engine
