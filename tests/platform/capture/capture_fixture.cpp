/*
 * Finds capture devices and pins by name for the tests and turns HRESULTs into test results. A
 * device lookup walks the category's monikers, reads each one's friendly name from its property
 * bag and binds the first match to a filter. Failures come back as null or an empty text, so
 * callers check what they get. COM must be initialised on the calling thread first.
 */
#include "capture_fixture.h"

#include "com/property_bag.h"

namespace capturetest {

::testing::AssertionResult Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with 0x" << std::hex << static_cast<unsigned>(hr);
}

std::wstring ReadProperty(IMoniker* moniker, const wchar_t* name) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return {};
  CComVariant value;
  if (FAILED(bag->Read(name, &value, nullptr)) || value.vt != VT_BSTR) return {};
  return value.bstrVal;
}

CComPtr<IMoniker> FindDevice(REFGUID category, const std::wstring& friendlyName) {
  auto devices = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
  CComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE with a null enumerator, which a FAILED test would let
  // through to the loop.
  if (!devices || devices->CreateClassEnumerator(category, &monikers, 0) != S_OK) return nullptr;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IMoniker> held;
    // Attach takes over the reference that Next handed out, so it is released on every path.
    held.Attach(moniker);
    if (ReadProperty(held, L"FriendlyName") == friendlyName) return held;
  }
  return nullptr;
}

CComPtr<IBaseFilter> BindDevice(REFGUID category, const std::wstring& friendlyName) {
  CComPtr<IMoniker> moniker = FindDevice(category, friendlyName);
  CComPtr<IBaseFilter> filter;
  if (moniker) moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

CComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* name) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    PIN_INFO info{};
    held->QueryPinInfo(&info);
    // QueryPinInfo returns the filter with a reference added, which would otherwise leak for each
    // pin visited.
    if (info.pFilter) info.pFilter->Release();
    if (std::wstring(info.achName) == name) return held;
  }
  return nullptr;
}

}  // namespace capturetest
