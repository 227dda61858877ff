/*
 * Records the events that filters raise and the pin reconnections they ask for, so that a test can
 * inspect the first and carry out the second when it chooses. Events may arrive on streaming
 * threads, so they are kept under a mutex and each one wakes the waiters. Reconnection requests
 * are only queued by ReconnectEx; Reconnections() works through the queue later, on the caller's
 * thread, and repeats until no new request has come in.
 */
#include "fake_graph.h"

#include <chrono>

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
  // Events() returns a copy made under the lock, so the loop runs without holding it and Notify is
  // not blocked meanwhile.
  for (const GraphEvent& event : Events()) count += event.code == code ? 1 : 0;
  return count;
}

bool FakeGraph::WaitFor(LONG code) {
  std::unique_lock lock(mutex_);
  // The condition looks through the events already stored before it sleeps, so an event raised
  // before the call is found too. It runs with the mutex held, as Notify does when it appends.
  return raised_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const GraphEvent& event : events_) {
      if (event.code == code) return true;
    }
    return false;
  });
}

HRESULT FakeGraph::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard lock(mutex_);
  events_.push_back({eventCode, param1, param2});
  raised_.notify_all();
  return S_OK;
}

HRESULT FakeGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
  // A null type is stored as a default CMediaType, which Reconnections() recognises by IsValid()
  // and turns back into null. The CComPtr keeps the pin alive until then.
  reconnections_.push_back({pin, type ? CMediaType(*type) : CMediaType()});
  return S_OK;
}

HRESULT FakeGraph::Reconnections() {
  std::vector<Reconnection> pending;
  // Connect below may call ReconnectEx again. Swapping the queue into a local vector lets such
  // requests collect in reconnections_ without changing the vector being walked.
  pending.swap(reconnections_);
  for (const Reconnection& reconnection : pending) {
    CComPtr<IPin> peer;
    HRESULT hr = reconnection.pin->ConnectedTo(&peer);
    if (FAILED(hr)) return hr;
    PIN_DIRECTION direction = PINDIR_INPUT;
    reconnection.pin->QueryDirection(&direction);
    // The request may name either end of the connection, but Connect must be called on the output
    // pin, so the two ends are sorted by direction first.
    IPin* output = direction == PINDIR_OUTPUT ? reconnection.pin.p : peer.p;
    IPin* input = direction == PINDIR_OUTPUT ? peer.p : reconnection.pin.p;
    // Each end has to be disconnected by itself. The peer was fetched beforehand, because it can
    // no longer be asked for once the connection is gone.
    output->Disconnect();
    input->Disconnect();
    const AM_MEDIA_TYPE* type = reconnection.type.IsValid() ? &reconnection.type : nullptr;
    hr = output->Connect(input, type);
    if (FAILED(hr)) return hr;
  }
  // A reconnection may ask for more.
  return reconnections_.empty() ? S_OK : Reconnections();
}

HRESULT FakeGraph::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

}  // namespace strmbasetest
