// Stand-ins for the source and output steps that are built on their own
// branches; the graph recipe calls them. Each answers "not built".
#include "engine/pipeline/graph_builder.h"

namespace engine {

HRESULT CGraphBuilder::AddVideoCaptureSource(bool&, std::wstring&, CComPtr<IBaseFilter>&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::AddMixerSources(std::wstring&, CComPtr<IBaseFilter>&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::DetermineAudioSource(bool, bool&, int&, bool) { return E_NOTIMPL; }

void CGraphBuilder::DetermineEncoderGroup() {}
HRESULT CGraphBuilder::SetupSinks(CComPtr<IBaseFilter> (&)[kMaxOutputs]) { return E_NOTIMPL; }
int CGraphBuilder::SetupEncoders(bool, bool) { return -1; }
HRESULT CGraphBuilder::SetupInfTee(CComPtr<IBaseFilter>&, const std::wstring&) { return E_NOTIMPL; }
HRESULT CGraphBuilder::ConnectVideoEncoders(IBaseFilter*, IBaseFilter*, IBaseFilter*) { return E_NOTIMPL; }
HRESULT CGraphBuilder::ConnectAudioEncoders(IBaseFilter*, const std::wstring&, IBaseFilter*,
                                            CComPtr<IBaseFilter> (&)[kMaxOutputs]) {
  return E_NOTIMPL;
}
HRESULT CGraphBuilder::SetupCropResizer(std::wstring&, CComPtr<IBaseFilter>&) { return E_NOTIMPL; }
int CGraphBuilder::WriterSlotsInUse() { return -1; }

}  // namespace engine
