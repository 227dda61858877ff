/*
 * Searches depth-first, with backtracking, for a chain of filters that connects or renders an
 * output pin. ConnectWithin and RenderWithin hand ThroughAnyFilter a callback that finishes the
 * job from a candidate filter, and that callback calls back into them with a smaller depth.
 * ThroughAnyFilter tries filters in the graph before registered ones. Each level undoes its own
 * connections and added filters when its callback fails, so the next candidate starts from the
 * same graph.
 */
#include "dshow/intelligent_connect.h"

#include "com/cocreate.h"
#include "dshow/graph_topology.h"
#include "dshow/plugin_control.h"
#include "strmbase/mtype.h"

namespace dshow {
namespace {

// How many filters intelligent connect puts between two pins at most.
constexpr int kMaxFiltersBetween = 4;

// The (major type, subtype) pairs an output pin offers; one pair of
// wildcards when it names none.
std::vector<RegisteredPinType> OfferedTypes(IPin* output) {
  std::vector<RegisteredPinType> types;
  CComPtr<IEnumMediaTypes> enumerator;
  if (SUCCEEDED(output->EnumMediaTypes(&enumerator)) && enumerator) {
    AM_MEDIA_TYPE* type = nullptr;
    while (enumerator->Next(1, &type, nullptr) == S_OK) {
      types.push_back(RegisteredPinType{type->majortype, type->subtype});
      // The enumerator leaves each media type for the caller to free, so the two GUIDs are copied
      // out first.
      DeleteMediaType(type);
    }
  }
  if (types.empty()) types.push_back(RegisteredPinType{GUID_NULL, GUID_NULL});
  return types;
}

}  // namespace

HRESULT IntelligentConnect::Connect(IPin* output, IPin* input) {
  const HRESULT hr = ConnectWithin(output, input, kMaxFiltersBetween);
  // Whatever made the last attempt fail, the caller sees a single code; success codes pass through
  // unchanged.
  return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_CONNECT;
}

HRESULT IntelligentConnect::Render(IPin* output) {
  const HRESULT hr = RenderWithin(output, kMaxFiltersBetween);
  return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_RENDER;
}

// Each filter inserted uses up one level of depth. From 4, the fourth filter is followed by a call
// with depth 0, which tries only the direct connection.
HRESULT IntelligentConnect::ConnectWithin(IPin* output, IPin* input, int depth) {
  const HRESULT direct = graph_->ConnectDirect(output, input, nullptr);
  if (SUCCEEDED(direct) || depth == 0) return direct;
  const FinishFrom connectOnward = [&](IBaseFilter* filter) {
    for (const CComPtr<IPin>& next : FreePinsOf(filter, PINDIR_OUTPUT)) {
      if (SUCCEEDED(ConnectWithin(next, input, depth - 1))) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
  };
  // Candidates must have an output to lead on to `input`. The temporary from FilterOf keeps the
  // target filter referenced until the call returns.
  return ThroughAnyFilter(output, FilterOf(input), true, connectOnward);
}

// The renderer itself uses a level, so a depth of 4 allows at most four filters after `output`,
// the renderer included.
HRESULT IntelligentConnect::RenderWithin(IPin* output, int depth) {
  if (depth == 0) return VFW_E_CANNOT_RENDER;
  return ThroughAnyFilter(output, nullptr, false,
                          [&](IBaseFilter* filter) { return RenderOutputsOf(filter, depth - 1); });
}

HRESULT IntelligentConnect::RenderOutputsOf(IBaseFilter* filter, int depth) {
  if (PinsOf(filter, PINDIR_OUTPUT).empty()) return S_OK;  // a renderer
  int rendered = 0;
  bool partial = false;
  for (const CComPtr<IPin>& next : FreePinsOf(filter, PINDIR_OUTPUT)) {
    const HRESULT hr = RenderWithin(next, depth);
    if (SUCCEEDED(hr)) ++rendered;
    // One failed branch beside a rendered one makes the result partial, and so does a branch that
    // is itself only partly rendered.
    partial = partial || FAILED(hr) || hr == VFW_S_PARTIAL_RENDER;
  }
  if (rendered == 0) return VFW_E_CANNOT_RENDER;
  return partial ? VFW_S_PARTIAL_RENDER : S_OK;
}

HRESULT IntelligentConnect::ThroughAnyFilter(IPin* output, IBaseFilter* target, bool needsOutput,
                                             const FinishFrom& finish) {
  const CComPtr<IBaseFilter> source = FilterOf(output);
  // The loop runs over a copied list, because attempts inside it may add filters to the graph and
  // remove them.
  for (const CComPtr<IBaseFilter>& filter : FiltersInGraph()) {
    // A filter that feeds the output pin, or that the target feeds, would close a loop.
    if (IsUpstreamOf(filter, source) || (target && IsUpstreamOf(target, filter))) continue;
    const HRESULT hr = ThroughFilter(output, filter, finish);
    if (SUCCEEDED(hr)) return hr;
  }
  for (const RegisteredFilter& registered : FindFiltersTaking(OfferedTypes(output), needsOutput)) {
    if (IsDisabledForIntelligentConnect(registered.clsid)) continue;
    const HRESULT hr = ThroughRegisteredFilter(output, registered, finish);
    if (SUCCEEDED(hr)) return hr;
  }
  return VFW_E_CANNOT_CONNECT;
}

// Tries each free input in turn and keeps the first from which `finish` succeeds.
HRESULT IntelligentConnect::ThroughFilter(IPin* output, IBaseFilter* filter, const FinishFrom& finish) {
  for (const CComPtr<IPin>& input : FreePinsOf(filter, PINDIR_INPUT)) {
    if (FAILED(graph_->ConnectDirect(output, input, nullptr))) continue;
    const HRESULT hr = finish(filter);
    if (SUCCEEDED(hr)) return hr;
    // Disconnect acts on one pin, so both ends need it; a half-connected output could not be
    // offered to the next candidate.
    graph_->Disconnect(output);
    graph_->Disconnect(input);
  }
  return VFW_E_CANNOT_CONNECT;
}

HRESULT IntelligentConnect::ThroughRegisteredFilter(IPin* output, const RegisteredFilter& registered,
                                                    const FinishFrom& finish) {
  CComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(registered.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  // The filter must be in the graph before its pins can be connected through it.
  hr = graph_->AddFilter(filter, registered.name.c_str());
  if (FAILED(hr)) return hr;
  hr = ThroughFilter(output, filter, finish);
  // ThroughFilter has already undone its connections, so only the filter itself is left to take
  // out.
  if (FAILED(hr)) graph_->RemoveFilter(filter);
  return hr;
}

std::vector<CComPtr<IBaseFilter>> IntelligentConnect::FiltersInGraph() {
  std::vector<CComPtr<IBaseFilter>> filters;
  CComPtr<IEnumFilters> enumerator;
  if (FAILED(graph_->EnumFilters(&enumerator)) || !enumerator) return filters;
  IBaseFilter* filter = nullptr;
  while (enumerator->Next(1, &filter, nullptr) == S_OK) {
    CComPtr<IBaseFilter> held;
    held.Attach(filter);
    filters.push_back(held);
  }
  return filters;
}

}  // namespace dshow
