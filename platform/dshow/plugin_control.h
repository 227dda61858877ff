// The plug-in control (CLSID_DirectShowPluginControl): a process-wide set of
// filter classes that intelligent connect never inserts. Filters already in
// a graph are not affected.
//
// Threads: any thread; one mutex guards the set.
#pragma once

#include "com/cunknown.h"
#include "strmbase/capture_interfaces.h"

namespace dshow {

class CPluginControl final : public CUnknown, public IAMPluginControl {
 public:
  explicit CPluginControl(IUnknown* outer) : CUnknown(L"Plug-in control", outer) {}
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT IsDisabled(REFCLSID clsid) override;
  HRESULT SetDisabled(REFCLSID clsid, BOOL disabled) override;
};

// Whether intelligent connect must leave the class out.
bool IsDisabledForIntelligentConnect(REFCLSID clsid);

}  // namespace dshow
