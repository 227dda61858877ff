// Removing and listing a graph's filters, and finding a pin of a filter.
#include "common/debuglog.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/thread.h"

namespace engine {
namespace {

bool OffersMajorType(IPin* pin, REFGUID major) {
  for (const GUID& offered : PinMajorTypes(pin)) {
    if (offered == major) return true;
  }
  return false;
}

bool PinMatches(IPin* pin, PIN_DIRECTION direction, int kind, bool unconnectedOnly) {
  PIN_DIRECTION pinDirection = PINDIR_INPUT;
  if (FAILED(pin->QueryDirection(&pinDirection)) || pinDirection != direction) return false;
  if (kind == kAudioPin) return OffersMajorType(pin, MEDIATYPE_Audio);
  if (kind == kVideoPin) return OffersMajorType(pin, MEDIATYPE_Video);
  if (!unconnectedOnly) return true;
  CComPtr<IPin> peer;
  return pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED;
}

}  // namespace

// Each filter is removed with the reference the enumeration took; filters
// with a video window are logged, and no reference beyond the engine's own
// is given up for them (the engine releases its renderer references itself).
HRESULT RemoveAllFilters(IGraphBuilder* graph) {
  if (!graph) return 0;
  HRESULT result = 0;
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    if (std::optional<std::wstring> name = FilterName(filter)) {
      orvaDbgLog(TRACE, 2, L"Removing Filter %s", name->c_str());
    }
    CComQIPtr<IVideoWindow> window(filter.p);
    if (window) {
      orvaDbgLog(TRACE, 2, L"Removing Window");
      Sleep(0);
    }
    const HRESULT removed = graph->RemoveFilter(filter);
    if (FAILED(removed)) {
      LogErrorA(0, "error on filter remove %d", removed);
      result |= removed;
    }
  }
  return result;
}

HRESULT DumpFilterList(IGraphBuilder* graph) {
  if (!graph) return 0;
  orvaDbgLog(TRACE, 1, L"---Filter List---");
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    if (std::optional<std::wstring> name = FilterName(filter)) orvaDbgLog(TRACE, 1, L"Filter: %s", name->c_str());
  }
  return 0;
}

IPin* GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int kind, bool unconnectedOnly) {
  if (!filter) return nullptr;
  for (CComPtr<IPin>& pin : FilterPins(filter)) {
    if (PinMatches(pin, direction, kind, unconnectedOnly)) return pin.Detach();
  }
  return nullptr;
}

}  // namespace engine
