// FiltersConnect: joins two filters pin by pin with the engine's rules for
// capture, preview and DMO filters.
#include <cstdint>

#include "common/debuglog.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {
namespace {

// The %x format takes 32 bits, so a 64-bit pointer is cut to its lower half for the log.
unsigned Low32(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer)); }

HRESULT QueryPinCategory(IKsPropertySet* properties, GUID* category) {
  DWORD returned = 0;
  return properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category, sizeof *category, &returned);
}

// The capture rule: a pin of a capture filter whose category is known is used
// only when it is the capture pin (the preview pin with `preview`).
bool CategoryAllows(IPin* pin, bool preview) {
  CComQIPtr<IKsPropertySet> properties(pin);
  // A pin without the property set has no category to judge by and is let through, as is one whose
  // category query fails below.
  if (!properties) return true;
  orvaDbgLog(TRACE, 5, L"   bCaptureFilter");
  GUID category = GUID_NULL;
  HRESULT hr = E_FAIL;
  // Some filters raise an exception here, so the query is tried twice. When both attempts throw,
  // hr still has its initial E_FAIL, and the pin is allowed as one of unknown category.
  try {
    hr = QueryPinCategory(properties, &category);
  } catch (...) {
    orvaDbgLog(TRACE, 1, L"QueryCapabilitiesForCurrentVideoDevice: IKsPropertySet::Get raised exception - retry");
    try {
      hr = QueryPinCategory(properties, &category);
    } catch (...) {
      orvaDbgLog(TRACE, 1, L"QueryCapabilitiesForCurrentVideoDevice: IKsPropertySet::Get raised exception");
    }
  }
  if (FAILED(hr)) return true;
  // Exactly one category passes: with preview set, a capture pin is turned down just as a preview
  // pin is without it.
  const bool used = category == (preview ? PIN_CATEGORY_PREVIEW : PIN_CATEGORY_CAPTURE);
  if (!used) orvaDbgLog(TRACE, 4, L" Preview Pin - dont use ");
  return used;
}

// False can mean that the type is not offered or that the pin query failed, so the caller has to
// look at the result first.
bool OffersMajorType(IPin* pin, REFGUID majorType, HRESULT* result) {
  orvaDbgLog(TRACE, 4, L"  Searching requested media type");
  for (const GUID& offered : PinMajorTypes(pin, result)) {
    if (offered == majorType) return true;
  }
  return false;
}

// Joins the two pins: directly (a DMO's output with its current type, which
// the engine cannot ask for here: there are no DMOs) or by intelligent connect.
HRESULT JoinPins(IGraphBuilder* graph, IPin* out, IPin* in, bool direct, bool dmo) {
  if (dmo) {
    orvaDbgLog(TRACE, 8, L"  before connectDirect");
    orvaDbgLog(TRACE, 8, L"Invalid MediaType");
    orvaDbgLog(TRACE, 8, L"  before connect direct");
    return graph->ConnectDirect(out, in, nullptr);
  }
  if (direct) {
    orvaDbgLog(TRACE, 8, L"  before connect direct");
    return graph->ConnectDirect(out, in, nullptr);
  }
  orvaDbgLog(TRACE, 8, L"  before connect");
  return graph->Connect(out, in);
}

// Turns an exception thrown while connecting into E_FAIL, so JoinToDownstream can go on to the
// next input pin instead of the whole build being unwound.
HRESULT TryJoin(IGraphBuilder* graph, IPin* out, IPin* in, bool direct, bool dmo) {
  try {
    return JoinPins(graph, out, in, direct, dmo);
  } catch (...) {
    orvaDbgLog(ERROR, 0, L"Connect Pin 2 EXCEPTION 1: %x, %x, %x", E_FAIL, Low32(out), Low32(in));
    DumpFilterList(graph);
    if (orvaDbgCheckModuleLevel(TRACE, 3)) SaveGraphFileTemp(graph, L"FilterException1.grf");
    return E_FAIL;
  }
}

// Tries every free input pin of `down` for the output pin: S_OK when joined,
// S_FALSE when none took it, the failure of a pin query.
HRESULT JoinToDownstream(IGraphBuilder* graph, IPin* out, const std::wstring& outName, IBaseFilter* down, bool direct,
                         bool dmo) {
  HRESULT hr = S_OK;
  for (const CComPtr<IPin>& in : FilterPins(down, &hr)) {
    orvaDbgLog(TRACE, 4, L"  Connect Pin 1 %s", PinName(in).c_str());
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(hr = in->QueryDirection(&direction))) return hr;
    if (direction == PINDIR_OUTPUT) {
      orvaDbgLog(TRACE, 1, L"Connect Pin 2 no input pin?");
      continue;
    }
    CComPtr<IPin> peer;
    // ConnectedTo fails on a free pin, so success with a peer marks one that is taken. Skipping it
    // leaves existing links alone and lets repeated calls use the next free input of the same
    // filter.
    if (SUCCEEDED(in->ConnectedTo(&peer)) && peer) {
      orvaDbgLog(TRACE, 4, L"  Connect Pin 2 already connected");
      continue;
    }
    orvaDbgLog(TRACE, 4, L"  Connecting Pin 1 - Pin 2: %s  -  %s, direct=%d A", PinName(in).c_str(), outName.c_str(),
               direct);
    SaveGraphFileTempNumbered(graph);
    const HRESULT joined = TryJoin(graph, out, in, direct, dmo);
    SaveGraphFileTempNumbered(graph);
    orvaDbgLog(TRACE, 8, L"  connect ");
    // A partial render counts as joined and is passed on as plain S_OK. Any other result, other
    // success codes included, moves the search to the next input pin.
    if (joined == S_OK || joined == VFW_S_PARTIAL_RENDER) {
      orvaDbgLog(TRACE, 5, L"  Connect Pin OK");
      return S_OK;
    }
    orvaDbgLog(ERROR, 0, L"Connect Pin 2 FAILED (1): %x, %x, %x", joined, Low32(out), Low32(in.p));
    if (orvaDbgCheckModuleLevel(TRACE, 3)) SaveGraphFileTemp(graph, L"pin2.grf");
  }
  // A refused join is not kept in hr: its code appears in the log, while the caller gets S_FALSE
  // and may try another output pin. A failure left in hr here comes from listing the pins.
  return FAILED(hr) ? hr : S_FALSE;
}

}  // namespace

// Makes at most one pin-to-pin link per call: free output pins that pass the name, category and
// type tests are offered in turn to the free inputs of the downstream filter, and the first
// success ends the search. Joining several branches of a tee therefore takes one call for each.
HRESULT FiltersConnect(IGraphBuilder* graph, IBaseFilter* up, IBaseFilter* down, REFGUID majorType, bool direct,
                       bool dmo, bool capture, bool preview, const wchar_t* pinName) {
  orvaDbgLog(TRACE, 5, L"FiltersConnect direct %d dmo %d capture %d preview %d", direct, dmo, capture, preview);
  if (pinName) orvaDbgLog(TRACE, 5, L"looking for %s pin", pinName);
  // A null graph or filter gives S_OK with nothing joined, so an absent filter does not stop the
  // caller and success alone does not prove that a link exists.
  if (!graph || !up || !down) return S_OK;
  HRESULT hr = S_OK;
  for (const CComPtr<IPin>& out : FilterPins(up, &hr)) {
    const std::wstring name = PinName(out);
    orvaDbgLog(TRACE, 4, L"Connect Pin 1 %s", name.c_str());
    if (pinName && name != pinName) continue;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(hr = out->QueryDirection(&direction))) return hr;
    CComPtr<IPin> peer;
    if (SUCCEEDED(out->ConnectedTo(&peer)) && peer) {
      orvaDbgLog(TRACE, 4, L"  Connect Pin 1 already connected.");
      continue;
    }
    orvaDbgLog(TRACE, 5, L"   pin direction %d", direction);
    if (capture && !CategoryAllows(out, preview)) continue;
    if (direction != PINDIR_OUTPUT) continue;
    orvaDbgLog(TRACE, 4, L"  Output Pin found");
    if (majorType != GUID_NULL) {
      const bool offered = OffersMajorType(out, majorType, &hr);
      // Checked before the answer is used, since a failed query would otherwise pass for a type
      // that is not offered.
      if (FAILED(hr)) return hr;
      if (!offered) continue;
    }
    hr = JoinToDownstream(graph, out, name, down, direct, dmo);
    // S_FALSE means that no input took this output, so the next output is tried; a join or a
    // failed pin query ends the search.
    if (hr != S_FALSE) return hr;
  }
  // Falling out of the loop means nothing was joined, so a leftover success code must not escape.
  // With one output already connected and a second refused by every input, hr is S_FALSE and the
  // caller gets E_FAIL; a failure from listing the pins is returned as it is.
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace engine
