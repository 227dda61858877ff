// IPersist: an object that can name its class.
#pragma once

#include "com/unknown.h"

ORVA_INTERFACE(IPersist, "0000010C-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT GetClassID(CLSID* classId) = 0;
};
