// The colour space converter's class id and its control interface, through
// which a host restricts the subtypes the converter accepts on each side.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_OrvaColorConverter = com::GuidLiteral("{E855821E-C055-4C85-B04F-19F65D5D50FD}");

ORVA_INTERFACE(IOrvaColorConverter, "D512FF95-D71C-4E68-90A9-2BBE83A3EFCB") : public IUnknown {
  // The subtype of the connection on that side; GUID_NULL and E_FAIL while
  // it is unconnected, E_POINTER for a null pointer.
  virtual HRESULT GetOutputSubtype(GUID * subtype) = 0;
  virtual HRESULT GetInputSubtype(GUID * subtype) = 0;
  // The only subtype that side accepts from the next connection check on;
  // GUID_NULL accepts every supported one. Existing connections stay.
  virtual HRESULT SetOutputSubtype(GUID subtype) = 0;
  virtual HRESULT SetInputSubtype(GUID subtype) = 0;
};
