#include "fake_graph.h"

#include "com/comptr.h"

namespace strmbasetest {

FakeGraph::FakeGraph() : CUnknown(L"FakeGraph", nullptr) {}

HRESULT FakeGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), object);
  if (iid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), object);
  if (iid == IID_IFilterGraph2) return GetInterface(static_cast<IFilterGraph2*>(this), object);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

void FakeGraph::Join(const std::vector<CBaseFilter*>& filters) {
  for (CBaseFilter* filter : filters) filter->JoinFilterGraph(this, L"filter");
}

std::vector<GraphEvent> FakeGraph::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

int FakeGraph::CountOf(LONG code) {
  int count = 0;
  for (const GraphEvent& event : Events()) count += event.code == code ? 1 : 0;
  return count;
}

HRESULT FakeGraph::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard lock(mutex_);
  events_.push_back({eventCode, param1, param2});
  return S_OK;
}

HRESULT FakeGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
  CComPtr<IPin> peer;
  HRESULT hr = pin->ConnectedTo(&peer);
  if (FAILED(hr)) return hr;
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  IPin* output = direction == PINDIR_OUTPUT ? pin : peer.p;
  IPin* input = direction == PINDIR_OUTPUT ? peer.p : pin;
  output->Disconnect();
  input->Disconnect();
  return output->Connect(input, type);
}

HRESULT FakeGraph::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

}  // namespace strmbasetest
