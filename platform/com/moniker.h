// Monikers: names of objects that can be bound to the object itself or to its
// storage. Only what device monikers need is declared: binding, the display
// name and enumeration. Bind contexts are not used; every call takes null.
#pragma once

#include "com/unknown.h"

ORVA_INTERFACE(IBindCtx, "0000000E-0000-0000-C000-000000000046") : public IUnknown {};

ORVA_INTERFACE(IMoniker, "0000000F-0000-0000-C000-000000000046") : public IUnknown {
  // The named object, asked for `iid`.
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
  // The object's storage (a device's IPropertyBag), asked for `iid`.
  virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
  // The name as text, CoTaskMemAlloc'ed.
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

ORVA_INTERFACE(IEnumMoniker, "00000102-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** enumerator) = 0;
};
