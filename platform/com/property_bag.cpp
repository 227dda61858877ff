// Threads: any thread may read or write; one mutex guards the values and is
// never held while calling out.
#include "com/property_bag.h"

#include <new>

namespace com {

CPropertyBag::CPropertyBag() : CUnknown(L"Property bag", nullptr) {}

CPropertyBag::~CPropertyBag() {
  // VARIANT has no destructor, so the map would drop the strings without freeing them.
  for (auto& [name, value] : values_) VariantClear(&value);
}

HRESULT CPropertyBag::CreateWithTexts(const std::map<std::wstring, std::wstring>& texts, IPropertyBag** bag) {
  if (!bag) return E_POINTER;
  *bag = nullptr;
  auto* created = new (std::nothrow) CPropertyBag;
  if (!created) return E_OUTOFMEMORY;
  // This reference is the bag's only one, so the Release on the failure path below destroys it
  // along with the texts already written.
  created->NonDelegatingQueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(bag));
  for (const auto& [name, text] : texts) {
    CComVariant value(text.c_str());
    const HRESULT hr = created->Write(name.c_str(), &value);
    if (FAILED(hr)) {
      (*bag)->Release();
      *bag = nullptr;
      return hr;
    }
  }
  return S_OK;
}

HRESULT CPropertyBag::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPropertyBag::Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog*) {
  if (!propertyName || !value) return E_POINTER;
  // The value is copied out under the lock and converted after it, so a concurrent Write cannot
  // change it midway. An unknown name returns before the caller's value is touched.
  VARIANT stored;
  VariantInit(&stored);
  {
    std::lock_guard guard(lock_);
    auto found = values_.find(propertyName);
    if (found == values_.end()) return E_INVALIDARG;
    const HRESULT hr = VariantCopy(&stored, &found->second);
    if (FAILED(hr)) return hr;
  }
  // Must be read before VariantClear resets vt to VT_EMPTY. The caller has to initialise value: a
  // stored text "42" read with VT_I4 gives the number 42.
  const VARTYPE wanted = value->vt;
  VariantClear(value);
  const HRESULT hr = wanted == VT_EMPTY ? VariantCopy(value, &stored) : VariantChangeType(value, &stored, 0, wanted);
  VariantClear(&stored);
  return hr;
}

HRESULT CPropertyBag::Write(LPCOLESTR propertyName, VARIANT* value) {
  if (!propertyName || !value) return E_POINTER;
  VARIANT copy;
  VariantInit(&copy);
  // Copying before taking the lock means a failed copy leaves the stored value as it was.
  const HRESULT hr = VariantCopy(&copy, value);
  if (FAILED(hr)) return hr;
  std::lock_guard guard(lock_);
  // A new name gets a zeroed VARIANT, which is VT_EMPTY, so clearing it is harmless; an existing
  // one frees its old contents.
  VARIANT& slot = values_[propertyName];
  VariantClear(&slot);
  // The plain assignment hands the copy's contents to the map, so copy must not be cleared
  // afterwards.
  slot = copy;
  return S_OK;
}

}  // namespace com
