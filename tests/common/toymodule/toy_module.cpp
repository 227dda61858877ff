// A toy in-process server for the module-utility tests.
#include "com/classfactory.h"
#include "com/cunknown.h"
#include "com/inprocserver.h"
#include "toy_classes.h"
#include "winbase/module.h"

ORVA_DECLARE_FILE_VERSION(1, 2, 3, 4);

namespace {

CUnknown* NewToyObject(IUnknown* outer, HRESULT*) { return new CUnknown(L"CommonToyObject", outer); }

const com::ClassEntry kClasses[] = {{CLSID_CommonToyObject, L"Common Toy Object", &NewToyObject}};

// A class object that is no class factory: it answers IUnknown only.
HRESULT GetBareClassObject(REFIID iid, void** object) {
  auto* bare = new CUnknown(L"CommonToyClassObject", nullptr);
  const HRESULT hr = bare->NonDelegatingQueryInterface(iid, object);
  if (FAILED(hr)) delete bare;
  return hr;
}

}  // namespace

ORVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (clsid == CLSID_CommonToyWithoutFactory) return GetBareClassObject(iid, object);
  return com::GetClassObject(kClasses, clsid, iid, object);
}
