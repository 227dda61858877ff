/*
 * Answers questions about a filter graph by querying its pins afresh on each call; nothing is
 * cached. PinsOf, PeerOf and FilterOf are the basic steps: from a filter to its pins, across a
 * connection, and back to a filter. The upstream and downstream walks, the renderer test and the
 * state-change order are built on them. Failed queries yield null or empty results instead of
 * errors. No lock is taken here, so callers must keep the connections from changing during a walk.
 */
#include "dshow/graph_topology.h"

#include <algorithm>
#include <set>

namespace dshow {
namespace {

// The filters fed by this filter's output pins.
std::vector<CComPtr<IBaseFilter>> DownstreamOf(IBaseFilter* filter) {
  // A filter reached through two pins appears twice, which does no harm to the all_of test in
  // DownstreamFirst.
  std::vector<CComPtr<IBaseFilter>> downstream;
  for (const CComPtr<IPin>& pin : PinsOf(filter, PINDIR_OUTPUT)) {
    if (CComPtr<IPin> peer = PeerOf(pin)) {
      if (CComPtr<IBaseFilter> next = FilterOf(peer)) downstream.push_back(next);
    }
  }
  return downstream;
}

// The filters feeding this filter's input pins.
std::vector<CComPtr<IBaseFilter>> UpstreamOf(IBaseFilter* filter) {
  std::vector<CComPtr<IBaseFilter>> upstream;
  for (const CComPtr<IPin>& pin : PinsOf(filter, PINDIR_INPUT)) {
    if (CComPtr<IPin> peer = PeerOf(pin)) {
      if (CComPtr<IBaseFilter> previous = FilterOf(peer)) upstream.push_back(previous);
    }
  }
  return upstream;
}

bool SaysItRenders(IBaseFilter* filter) {
  CComPtr<IAMFilterMiscFlags> flags;
  // A filter without the interface makes no claim, so IsStreamingRenderer judges it by its pins
  // alone.
  if (FAILED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)))) return false;
  return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
}

}  // namespace

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> enumerator;
  if (!filter || FAILED(filter->EnumPins(&enumerator)) || !enumerator) return pins;
  IPin* pin = nullptr;
  while (enumerator->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    // Next hands over a reference already counted for the caller. Attach takes it without adding
    // another, which would leak the pin.
    held.Attach(pin);
    pins.push_back(held);
  }
  return pins;
}

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<CComPtr<IPin>> pins = PinsOf(filter);
  // A pin that fails to tell its direction matches neither one and is dropped.
  std::erase_if(pins, [&](const CComPtr<IPin>& pin) { return !IsDirection(pin, direction); });
  return pins;
}

std::vector<CComPtr<IPin>> FreePinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<CComPtr<IPin>> pins = PinsOf(filter, direction);
  std::erase_if(pins, [](const CComPtr<IPin>& pin) { return PeerOf(pin) != nullptr; });
  return pins;
}

bool IsDirection(IPin* pin, PIN_DIRECTION direction) {
  PIN_DIRECTION actual;
  return pin && SUCCEEDED(pin->QueryDirection(&actual)) && actual == direction;
}

CComPtr<IPin> PeerOf(IPin* pin) {
  CComPtr<IPin> peer;
  if (pin && FAILED(pin->ConnectedTo(&peer))) peer.Release();
  return peer;
}

CComPtr<IBaseFilter> FilterOf(IPin* pin) {
  CComPtr<IBaseFilter> filter;
  PIN_INFO info{};
  // QueryPinInfo returns pFilter with a reference the caller must release, so Attach takes it
  // over.
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
  return filter;
}

bool IsStreamingRenderer(IBaseFilter* filter) {
  bool receives = false;
  bool hasOutputs = false;
  for (const CComPtr<IPin>& pin : PinsOf(filter)) {
    if (IsDirection(pin, PINDIR_OUTPUT)) {
      hasOutputs = true;
    } else if (PeerOf(pin)) {
      receives = true;
    }
  }
  // A filter with output pins counts only if it declares itself a renderer; one with no connected
  // input never counts.
  return receives && (!hasOutputs || SaysItRenders(filter));
}

// Each pass places the first remaining filter whose downstream neighbours are already placed or
// are not in the list. Source, decoder, renderer comes out as renderer, decoder, source. Each pass
// removes one filter, so the loop ends even when filters form a cycle. The result holds plain
// pointers and keeps no filter alive.
std::vector<IBaseFilter*> DownstreamFirst(const std::vector<IBaseFilter*>& filters) {
  std::vector<IBaseFilter*> ordered;
  std::vector<IBaseFilter*> left = filters;
  const auto placed = [&](IBaseFilter* filter) {
    return std::find(ordered.begin(), ordered.end(), filter) != ordered.end();
  };
  const auto inGraph = [&](IBaseFilter* filter) {
    return std::find(filters.begin(), filters.end(), filter) != filters.end();
  };
  while (!left.empty()) {
    auto ready = std::find_if(left.begin(), left.end(), [&](IBaseFilter* filter) {
      const auto downstream = DownstreamOf(filter);
      return std::all_of(downstream.begin(), downstream.end(), [&](const CComPtr<IBaseFilter>& next) {
        return placed(next) || !inGraph(next);
      });
    });
    if (ready == left.end()) ready = left.begin();  // a loop: break it in the given order
    ordered.push_back(*ready);
    left.erase(ready);
  }
  return ordered;
}

// Walks against the data flow from `filter`, with toVisit as a stack. The start is compared too,
// so a filter counts as upstream of itself.
bool IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* filter) {
  std::set<IBaseFilter*> seen;
  std::vector<CComPtr<IBaseFilter>> toVisit{filter};
  while (!toVisit.empty()) {
    CComPtr<IBaseFilter> current = toVisit.back();
    toVisit.pop_back();
    if (current == candidate) return true;
    // Filters already seen are not expanded again; without this a cycle would keep the walk going
    // forever.
    if (!seen.insert(current).second) continue;
    for (CComPtr<IBaseFilter>& previous : UpstreamOf(current)) toVisit.push_back(previous);
  }
  return false;
}

}  // namespace dshow
