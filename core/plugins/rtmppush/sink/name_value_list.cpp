/*
 * Stores name/value pairs in the order added and gives each reader its own BSTR and VARIANT; a
 * nested list is an interface pointer, so copying its VARIANT adds a reference to the same list.
 */
#include "core/plugins/rtmppush/sink/name_value_list.h"

#include "com/bstr.h"

CNameValueList* CNameValueList::Create() {
  auto* list = new CNameValueList();
  list->NonDelegatingAddRef();
  return list;
}

HRESULT CNameValueList::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_INameValueList) return GetInterface(static_cast<INameValueList*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CNameValueList::Add(const wchar_t* name, const VARIANT& value) {
  if (!name) return E_POINTER;
  CComVariant copy;
  // Copied before the lock is taken, so a failed copy leaves the list unchanged.
  const HRESULT hr = copy.Copy(&value);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(lock_);
  entries_.emplace_back(name, std::move(copy));
  return S_OK;
}

HRESULT CNameValueList::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(lock_);
  *count = static_cast<LONG>(entries_.size());
  return S_OK;
}

HRESULT CNameValueList::GetEntry(LONG index, BSTR* name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  std::lock_guard lock(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return E_INVALIDARG;
  const auto& [entryName, entryValue] = entries_[static_cast<std::size_t>(index)];
  // Overwrites the caller's VARIANT without freeing what it held, so it must come in empty.
  VariantInit(value);
  const HRESULT hr = VariantCopy(value, &entryValue);
  if (FAILED(hr)) return hr;
  *name = SysAllocString(entryName.c_str());
  if (*name) return S_OK;
  // Without a name the value goes too, leaving the caller nothing to free.
  VariantClear(value);
  return E_OUTOFMEMORY;
}
