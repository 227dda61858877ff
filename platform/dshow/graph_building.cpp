// Connecting the graph's pins. Threads and locks: see filter_graph.h.
#include "dshow/filter_graph.h"
#include "dshow/graph_topology.h"
#include "dshow/intelligent_connect.h"
#include "strmbase/mtype.h"

namespace dshow {
namespace {

// Reconnections one connection may lead to (an in-place transform asks for
// its other side, which asks no further): more mean filters that keep asking.
constexpr int kMaxDeferredReconnects = 16;

// Both pins belong to filters of the graph and point the right way.
template <class InGraph>
HRESULT CheckPair(IPin* output, IPin* input, InGraph inGraph) {
  if (!output || !input) return E_POINTER;
  if (!inGraph(FilterOf(output)) || !inGraph(FilterOf(input))) return VFW_E_NOT_IN_GRAPH;
  if (!IsDirection(output, PINDIR_OUTPUT) || !IsDirection(input, PINDIR_INPUT)) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

}  // namespace

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(&graphLock_);
  HRESULT hr = CheckPair(output, input, [this](IBaseFilter* filter) { return Contains(filter); });
  if (FAILED(hr)) return hr;
  hr = ConnectPins(output, input, type);
  // A renderer connected while the graph streams counts for EC_COMPLETE too.
  if (SUCCEEDED(hr) && state_ != State_Stopped) completion_.Join(StreamingRenderers());
  return hr;
}

HRESULT CFilterGraph::Connect(IPin* output, IPin* input) {
  CAutoLock lock(&graphLock_);
  const HRESULT hr = CheckPair(output, input, [this](IBaseFilter* filter) { return Contains(filter); });
  if (FAILED(hr)) return hr;
  if (PeerOf(output) || PeerOf(input)) return VFW_E_ALREADY_CONNECTED;
  return IntelligentConnect(AsFilterGraph()).Connect(output, input);
}

HRESULT CFilterGraph::Render(IPin* output) {
  if (!output) return E_POINTER;
  CAutoLock lock(&graphLock_);
  if (!Contains(FilterOf(output))) return VFW_E_NOT_IN_GRAPH;
  if (!IsDirection(output, PINDIR_OUTPUT)) return VFW_E_INVALID_DIRECTION;
  if (PeerOf(output)) return VFW_E_ALREADY_CONNECTED;
  return IntelligentConnect(AsFilterGraph()).Render(output);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(&graphLock_);
  return pin->Disconnect();
}

HRESULT CFilterGraph::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

HRESULT CFilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (!pin) return E_POINTER;
  CAutoLock lock(&graphLock_);
  if (!PeerOf(pin)) return VFW_E_NOT_CONNECTED;
  if (pinConnections_ == 0) return ReconnectNow(pin, type);
  deferredReconnects_.push_back(DeferredReconnect{pin, type ? std::optional<CMediaType>(*type) : std::nullopt});
  return S_OK;
}

HRESULT CFilterGraph::ConnectPins(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  ++pinConnections_;
  const HRESULT hr = output->Connect(input, type);
  --pinConnections_;
  if (pinConnections_ == 0) RunDeferredReconnects();
  return hr;
}

void CFilterGraph::RunDeferredReconnects() {
  if (runningReconnects_) return;  // the loop below, further up this thread's stack, takes them
  runningReconnects_ = true;
  for (int done = 0; done < kMaxDeferredReconnects && !deferredReconnects_.empty(); ++done) {
    const DeferredReconnect next = std::move(deferredReconnects_.front());
    deferredReconnects_.erase(deferredReconnects_.begin());
    ReconnectNow(next.pin, next.type ? &*next.type : nullptr);
  }
  deferredReconnects_.clear();
  runningReconnects_ = false;
}

HRESULT CFilterGraph::ReconnectNow(IPin* pin, const AM_MEDIA_TYPE* type) {
  CComPtr<IPin> peer = PeerOf(pin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  IPin* output = IsDirection(pin, PINDIR_OUTPUT) ? pin : peer.p;
  IPin* input = output == pin ? peer.p : pin;
  CMediaType previous;
  HRESULT hr = output->ConnectionMediaType(&previous);
  if (FAILED(hr)) return hr;
  hr = output->Disconnect();
  if (FAILED(hr)) return hr;
  input->Disconnect();
  hr = ConnectPins(output, input, type);
  if (FAILED(hr)) ConnectPins(output, input, &previous);
  return hr;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) {
  if (filter) *filter = nullptr;
  return E_NOTIMPL;
}

// The graph writes no log of its own: a handle is accepted and left unused.
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }

HRESULT CFilterGraph::Abort() { return E_NOTIMPL; }

HRESULT CFilterGraph::ShouldOperationContinue() { return S_OK; }

HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter** filter) {
  if (filter) *filter = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterGraph::RenderEx(IPin*, DWORD, DWORD*) { return E_NOTIMPL; }

}  // namespace dshow
