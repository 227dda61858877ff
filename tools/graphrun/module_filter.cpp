/*
 * Loads a filter's module by name and calls its exported COM entry points directly, either to
 * create the filter through its class factory or to have the module register itself. Both paths
 * find the module the same way and turn a failed load or a missing export into an HRESULT.
 */
#include "module_filter.h"

#include <filesystem>

#include "com/classfactory.h"
#include "com/comptr.h"
#include "com/inprocserver.h"
#include "winbase/error.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace graphrun {
namespace {

// The build's lib folder: beside the folder graphrun runs from.
std::filesystem::path SiblingLibFolder() {
  WCHAR path[4096] = {};
  GetModuleFileNameW(nullptr, path, 4096);
  // Goes up two levels from the executable: /build/bin/graphrun gives /build/lib.
  return std::filesystem::path(winbase::ToNarrow(path)).parent_path().parent_path() / "lib";
}

HMODULE LoadModule(const std::string& name) {
  if (HMODULE module = LoadLibraryW(winbase::ToWide(name).c_str())) return module;
  // A name with a slash is a path and is tried only as given; a bare name gets a second try in the
  // lib folder.
  if (name.find('/') != std::string::npos) return nullptr;
  const std::string path = (SiblingLibFolder() / name).string();
  return LoadLibraryW(winbase::ToWide(path).c_str());
}

}  // namespace

HRESULT CreateModuleFilter(const FilterSpec& spec, IBaseFilter** filter) {
  HMODULE module = LoadModule(spec.module);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  // The module stays loaded: its filter lives until the process ends.
  auto getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return HRESULT_FROM_WIN32(GetLastError());
  CComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(spec.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The caller receives its own reference to the filter, while the factory is released on return.
  return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

HRESULT RegisterModule(const FilterSpec& spec) {
  HMODULE module = LoadModule(spec.module);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using RegisterFunction = HRESULT (*)();
  auto registerServer = reinterpret_cast<RegisterFunction>(GetProcAddress(module, "DllRegisterServer"));
  if (!registerServer) return HRESULT_FROM_WIN32(GetLastError());
  return registerServer();
}

}  // namespace graphrun
