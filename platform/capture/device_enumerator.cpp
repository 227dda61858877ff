/*
 * Turns the device list of a category into COM monikers, and a moniker into a capture filter or a
 * property bag. CreateClassEnumerator moves each listed DeviceInfo into its own moniker, which
 * keeps it unchanged from then on. Binding therefore works from that snapshot, and a device that
 * has gone since shows up as a failure in BindToObject.
 */
#include "capture/device_enumerator.h"

#include <cwchar>
#include <map>
#include <new>

#include "capture/capture_filter.h"
#include "com/comptr.h"
#include "com/enumerator.h"
#include "com/property_bag.h"
#include "com/taskmem.h"

namespace capture {
namespace {

using MonikerEnumerator = com::CEnumerator<IEnumMoniker, com::InterfaceItems<IMoniker, CComPtr<IMoniker>>>;

}  // namespace

HRESULT CDeviceMoniker::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  std::unique_ptr<Stream> stream = device_.open();
  if (!stream) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
  CComPtr<IBaseFilter> filter;
  // Create takes over the stream. `filter` holds a reference just for this call, so an interface
  // the filter lacks leaves no filter behind, and on success the caller's reference keeps it
  // alive.
  const HRESULT hr = CCaptureFilter::Create(std::move(stream), &filter);
  if (FAILED(hr)) return hr;
  return filter->QueryInterface(iid, object);
}

HRESULT CDeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CComPtr<IPropertyBag> bag;
  const HRESULT hr = com::CPropertyBag::CreateWithTexts(
      {{L"FriendlyName", device_.friendlyName}, {L"DevicePath", device_.devicePath}}, &bag);
  if (FAILED(hr)) return hr;
  return bag->QueryInterface(iid, object);
}

HRESULT CDeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
  if (!name) return E_POINTER;
  // Counts the terminator too: a name of 10 characters takes 11 wchar_t. The caller frees the
  // string with CoTaskMemFree.
  const size_t bytes = (device_.displayName.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  std::wmemcpy(*name, device_.displayName.c_str(), device_.displayName.size() + 1);
  return S_OK;
}

CUnknown* CSystemDeviceEnum::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* created = new (std::nothrow) CSystemDeviceEnum(outer);
  // `*result` is written on failure alone, so the caller must set it to a success code beforehand.
  if (!created) *result = E_OUTOFMEMORY;
  return created;
}

HRESULT CSystemDeviceEnum::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  std::vector<CComPtr<IMoniker>> monikers;
  for (DeviceInfo& device : ListDevices(category)) {
    auto* moniker = new (std::nothrow) CDeviceMoniker(std::move(device));
    if (!moniker) return E_OUTOFMEMORY;
    CComPtr<IMoniker> held;
    // The query takes the reference that `held` drops at the end of the pass, while the list holds
    // its own. An early return thus releases the monikers already made.
    moniker->NonDelegatingQueryInterface(IID_IMoniker, reinterpret_cast<void**>(&held));
    monikers.push_back(held);
  }
  // An empty category succeeds with a null enumerator, so callers must compare with S_OK;
  // SUCCEEDED is not enough.
  if (monikers.empty()) return S_FALSE;
  return MonikerEnumerator::Create(std::move(monikers), enumerator);
}

}  // namespace capture
