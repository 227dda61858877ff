// Class factories of in-process servers.
//
// A module lists its classes once, in a table of ClassEntry, and hands the
// table to GetClassObject from its exported DllGetClassObject (see
// inprocserver.h for the exports). Frameworks with richer tables of their own
// build on the single-entry pieces: a ClassFactory serves one ClassEntry.
#pragma once

#include <span>

#include "com/cunknown.h"
#include "com/unknown.h"

ORVA_INTERFACE(IClassFactory, "00000001-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

namespace com {

// Makes a new object with a reference count of 0, aggregated when `outer` is
// given. A failure is reported through *hr (the object, if any, is then
// deleted) or by returning null (out of memory unless *hr says otherwise).
using NewObjectFunction = CUnknown* (*)(IUnknown* outer, HRESULT* hr);

struct ClassEntry {
  CLSID clsid;
  const wchar_t* name;  // registered as the class's name
  NewObjectFunction create;
};

// Creates the objects of one class. Aggregation needs IID_IUnknown
// (CLASS_E_NOAGGREGATION otherwise), as COM requires.
class ClassFactory final : public CUnknown, public IClassFactory {
 public:
  explicit ClassFactory(const ClassEntry& entry);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  // Counts server locks; DllCanUnloadNow answers "no" while any is held.
  HRESULT LockServer(BOOL lock) override;

 private:
  const ClassEntry entry_;
};

// DllGetClassObject over a table: a new ClassFactory for the class, asked for
// `iid`. CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
HRESULT GetClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID iid, void** object);

// DllCanUnloadNow: S_OK when no object lives and no server lock is held, else S_FALSE.
HRESULT CanUnloadNow();

}  // namespace com
