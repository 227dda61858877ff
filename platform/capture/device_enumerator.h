// The system device enumerator (CLSID_SystemDeviceEnum) and its device
// monikers. A moniker's storage is a property bag with "FriendlyName" and
// "DevicePath"; binding it to an object creates a new capture filter of the
// device, so several filters of one device may exist at once (for format
// queries); the device itself is opened when a filter leaves the stopped state.
#pragma once

#include "capture/devices.h"
#include "com/cunknown.h"
#include "com/moniker.h"
#include "strmbase/capture_interfaces.h"

namespace capture {

class CDeviceMoniker final : public CUnknown, public IMoniker {
 public:
  explicit CDeviceMoniker(DeviceInfo device) : CUnknown(L"Device moniker", nullptr), device_(std::move(device)) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // IBaseFilter (or any interface of the capture filter).
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) override;
  // IPropertyBag.
  HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) override;
  HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

 private:
  const DeviceInfo device_;
};

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  explicit CSystemDeviceEnum(IUnknown* outer) : CUnknown(L"System device enumerator", outer) {}
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // The devices of the category, listed anew at each call.
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) override;
};

}  // namespace capture
