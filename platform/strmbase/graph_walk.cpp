/*
 * Follows pin connections to find a filter's neighbours and identify them. The upstream lookups
 * chain: a pin leads to the connected pin, that pin's info to its owning filter, and the filter to
 * its class identifier, with null passing through each step. A returned pointer has already had
 * its reference dropped, so it is usable only while the graph still holds the object.
 */
#include "strmbase/graph_walk.h"

#include "com/comptr.h"
#include "winbase/hresult.h"

namespace {

// Drops the reference an interface call added: the graph holds the object.
template <class T>
T* Borrowed(T* object) {
  if (object) object->Release();
  return object;
}

bool IsConnectedInput(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_OUTPUT;
  CComPtr<IPin> other;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
         SUCCEEDED(pin->ConnectedTo(&other)) && other;
}

}  // namespace

IPin* FindUpstreamPin(IBaseFilter* filter, IPin* input) {
  if (!filter) return nullptr;
  if (!input) {
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    // Next answers S_FALSE, a success code, when the pins run out, so the loop has to test for
    // S_OK.
    for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
      CComPtr<IPin> held;
      // Takes over the reference Next added, so the pin is released on either way out of the loop
      // body.
      held.Attach(pin);
      if (IsConnectedInput(pin)) {
        IPin* upstream = nullptr;
        pin->ConnectedTo(&upstream);
        return Borrowed(upstream);
      }
    }
    return nullptr;
  }
  IPin* upstream = nullptr;
  if (FAILED(input->ConnectedTo(&upstream))) return nullptr;
  return Borrowed(upstream);
}

IBaseFilter* GetPinOwner(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return Borrowed(info.pFilter);
}

IBaseFilter* FindUpstreamFilter(IBaseFilter* filter, IPin* input) {
  return GetPinOwner(FindUpstreamPin(filter, input));
}

IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (!filter) return nullptr;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
    PIN_DIRECTION found = PINDIR_INPUT;
    // A match skips the Release below because Borrowed drops its reference.
    if (SUCCEEDED(pin->QueryDirection(&found)) && found == direction) return Borrowed(pin);
    pin->Release();
  }
  return nullptr;
}

CLSID GetFilterClassId(IBaseFilter* filter) {
  CLSID id = GUID_NULL;
  if (!filter || FAILED(filter->GetClassID(&id))) return GUID_NULL;
  return id;
}

CLSID GetPinOwnerClassId(IPin* pin) { return GetFilterClassId(GetPinOwner(pin)); }
