/*
 * Turns a table of ClassEntry into COM objects. GetClassObject finds the entry for a CLSID and
 * wraps a copy of it in a new factory, whose CreateInstance then calls the entry's create
 * function. Factory and object both start at a count of 0, so a temporary reference holds each
 * during its first query.
 */
#include "com/classfactory.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace com {
namespace {
std::atomic<LONG> g_serverLocks{0};
}  // namespace

ClassFactory::ClassFactory(const ClassEntry& entry) : CUnknown(L"ClassFactory", nullptr), entry_(entry) {}

HRESULT ClassFactory::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An outer object needs the inner one's own IUnknown to control its lifetime, so no other
  // interface may be asked for first.
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;

  HRESULT hr = S_OK;
  CUnknown* created = nullptr;
  try {
    created = entry_.create(outer, &hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A null object with `hr` still S_OK counts as out of memory.
  if (!created) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // Deleted directly, as no reference has been taken yet.
    delete created;
    return hr;
  }
  // The reference taken here keeps the object alive through the query and
  // deletes it when the query fails.
  created->NonDelegatingAddRef();
  // The non-delegating query asks the new object itself, even when it is aggregated.
  hr = created->NonDelegatingQueryInterface(iid, object);
  created->NonDelegatingRelease();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++g_serverLocks;
  } else {
    --g_serverLocks;
  }
  return S_OK;
}

HRESULT GetClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto entry = std::find_if(classes.begin(), classes.end(), [&](const ClassEntry& e) { return e.clsid == clsid; });
  if (entry == classes.end()) return CLASS_E_CLASSNOTAVAILABLE;

  auto* factory = new (std::nothrow) ClassFactory(*entry);
  if (!factory) return E_OUTOFMEMORY;
  factory->NonDelegatingAddRef();
  HRESULT hr = factory->NonDelegatingQueryInterface(iid, object);
  // After a successful query the count drops from 2 to 1, the caller's reference; after a failed
  // one it reaches 0 and the factory goes.
  factory->NonDelegatingRelease();
  return hr;
}

HRESULT CanUnloadNow() { return ActiveObjectCount() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE; }

}  // namespace com
