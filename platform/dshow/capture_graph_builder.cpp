/*
 * Walks the pins and connections of filters to find interfaces and pins, and joins capture streams
 * in a graph supplied by the host. SetFiltergraph must come before RenderStream, which picks a
 * free output pin, connects it through the intermediate filter if one is given, and ends at the
 * sink or lets the graph render the rest. The searches need no graph: they start from the filter
 * passed in, and FindInterface also follows existing connections upstream. A null category or
 * major type leaves that condition out.
 */
#include "dshow/capture_graph_builder.h"

#include <deque>
#include <memory>
#include <new>
#include <set>

#include "dshow/graph_topology.h"
#include "strmbase/mtype.h"

namespace dshow {
namespace {

bool PinMatches(IPin* pin, const GUID* category, const GUID* type) {
  return (!category || PinCategory(pin) == *category) && PinCarries(pin, type);
}

HRESULT QueryOn(IUnknown* candidate, REFIID iid, void** object) {
  return candidate ? candidate->QueryInterface(iid, object) : E_NOINTERFACE;
}

// The filters upstream of `filter`, nearest first.
std::vector<CComPtr<IBaseFilter>> AllUpstreamOf(IBaseFilter* filter) {
  std::vector<CComPtr<IBaseFilter>> found;
  // Starts with the filter itself, so a loop in the connections, or two paths to one filter,
  // neither lists a filter twice nor keeps the walk going forever.
  std::set<IBaseFilter*> seen{filter};
  std::deque<CComPtr<IBaseFilter>> pending{filter};
  while (!pending.empty()) {
    CComPtr<IBaseFilter> current = pending.front();
    // Taking from the front while new filters join at the back visits the graph level by level,
    // which gives the nearest-first order.
    pending.pop_front();
    for (const CComPtr<IPin>& input : PinsOf(current, PINDIR_INPUT)) {
      CComPtr<IPin> peer = PeerOf(input);
      CComPtr<IBaseFilter> upstream = peer ? FilterOf(peer) : nullptr;
      if (!upstream || !seen.insert(upstream).second) continue;
      found.push_back(upstream);
      pending.push_back(upstream);
    }
  }
  return found;
}

}  // namespace

GUID PinCategory(IPin* pin) {
  CComQIPtr<IKsPropertySet> properties(pin);
  GUID category = GUID_NULL;
  DWORD returned = 0;
  if (!properties || FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                            sizeof(category), &returned))) {
    return GUID_NULL;
  }
  return category;
}

bool PinCarries(IPin* pin, const GUID* majorType) {
  if (!majorType || *majorType == GUID_NULL) return true;
  CMediaType connected;
  // A connected pin is judged by its connection's type alone, whatever else it could offer.
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) return connected.majortype == *majorType;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  AM_MEDIA_TYPE* type = nullptr;
  bool carries = false;
  while (!carries && types->Next(1, &type, nullptr) == S_OK) {
    carries = type->majortype == *majorType;
    // Each fetched type belongs to this loop and is freed before the next one is fetched, also
    // when it matched.
    DeleteMediaType(type);
  }
  return carries;
}

CUnknown* CCaptureGraphBuilder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* created = new (std::nothrow) CCaptureGraphBuilder(outer);
  if (!created) *result = E_OUTOFMEMORY;
  return created;
}

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  std::lock_guard guard(lock_);
  // The graph can be set only once; a second call fails even with the same graph.
  if (graph_) return E_UNEXPECTED;
  graph_ = graph;
  return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
  if (!graph) return E_POINTER;
  std::lock_guard guard(lock_);
  return graph_.CopyTo(graph);
}

CComPtr<IGraphBuilder> CCaptureGraphBuilder::Graph() {
  // The caller gets a reference of its own, so RenderStream can make its connections without
  // holding the lock.
  std::lock_guard guard(lock_);
  return graph_;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!filter) return E_POINTER;
  if (category) {
    for (const CComPtr<IPin>& pin : PinsOf(filter)) {
      if (PinMatches(pin, category, type) && SUCCEEDED(QueryOn(pin, iid, object))) return S_OK;
    }
  }
  if (SUCCEEDED(QueryOn(filter, iid, object))) return S_OK;
  // Category and type no longer count from here on: the nearest upstream filter that has the
  // interface, itself or on one of its pins, supplies it.
  for (const CComPtr<IBaseFilter>& upstream : AllUpstreamOf(filter)) {
    if (SUCCEEDED(QueryOn(upstream, iid, object))) return S_OK;
    for (const CComPtr<IPin>& pin : PinsOf(upstream)) {
      if (SUCCEEDED(QueryOn(pin, iid, object))) return S_OK;
    }
  }
  return E_NOINTERFACE;
}

HRESULT CCaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                                      BOOL unconnected, int index, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  CComQIPtr<IBaseFilter> filter(source);
  if (!filter) return E_INVALIDARG;
  for (const CComPtr<IPin>& candidate : PinsOf(filter, direction)) {
    if (!PinMatches(candidate, category, type) || (unconnected && PeerOf(candidate))) continue;
    // The index counts matching pins only. With index 1, the first match lowers it to 0 and is
    // passed over, and the second is returned.
    if (index-- == 0) return candidate.CopyTo(pin);
  }
  return E_FAIL;
}

CComPtr<IPin> CCaptureGraphBuilder::SourcePin(const GUID* category, const GUID* type, IUnknown* source) {
  // A pin given as the source must be a free output. Its category and type are not checked, and no
  // other pin is tried in its place.
  if (CComQIPtr<IPin> pin = source) return !PeerOf(pin) && IsDirection(pin, PINDIR_OUTPUT) ? pin : nullptr;
  CComPtr<IPin> found;
  FindPin(source, PINDIR_OUTPUT, category, type, TRUE, 0, &found);
  return found;
}

HRESULT CCaptureGraphBuilder::ConnectToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter,
                                              CComPtr<IPin>* next) {
  // Remains the answer when the filter has no free input; otherwise a failure is that of the last
  // input tried.
  HRESULT hr = VFW_E_CANNOT_CONNECT;
  for (const CComPtr<IPin>& input : FreePinsOf(filter, PINDIR_INPUT)) {
    hr = graph->Connect(output, input);
    if (FAILED(hr)) continue;
    if (next) {
      // Listed after the connection, since a filter may add or change its outputs once its input
      // is joined.
      const auto outputs = FreePinsOf(filter, PINDIR_OUTPUT);
      *next = outputs.empty() ? nullptr : outputs.front();
    }
    return hr;
  }
  return hr;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink) {
  if (!source) return E_POINTER;
  CComPtr<IGraphBuilder> graph = Graph();
  if (!graph) return E_UNEXPECTED;
  CComPtr<IPin> output = SourcePin(category, type, source);
  if (!output) return E_FAIL;
  if (intermediate) {
    CComPtr<IPin> next;
    // The plain & operator on a CComPtr yields an IPin**, as in SourcePin; addressof passes the
    // smart pointer itself.
    const HRESULT hr = ConnectToFilter(graph, output, intermediate, std::addressof(next));
    if (FAILED(hr)) return hr;
    // Without a sink, an intermediate filter with no free output ends the stream and the
    // connection counts as success. With a sink, the same case fails.
    if (!sink) return next ? graph->Render(next) : hr;
    if (!next) return E_FAIL;
    output = next;
  }
  if (!sink) return graph->Render(output);
  return ConnectToFilter(graph, output, sink, nullptr);
}

}  // namespace dshow
