/*
 * Loads a module from the build's library directory, calls its DllRegisterServer and then creates
 * a filter by CLSID. The module is not unloaded here.
 */
#include "module_files.h"

#include <filesystem>

#include "com/cocreate.h"
#include "com/inprocserver.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace processingtest {

void RegisterModuleFile(const char* file) {
  const std::wstring path = winbase::ToWide((std::filesystem::path(ORVA_BUILD_LIB_DIR) / file).string());
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_TRUE(module) << file;
  auto registerServer = reinterpret_cast<com::DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_TRUE(registerServer) << file;
  ASSERT_EQ(registerServer(), S_OK) << file;
}

CComPtr<IBaseFilter> CreateFromModuleFile(const char* file, REFCLSID clsid) {
  // A failed assertion leaves only this helper, so creation is still tried and the pointer stays
  // null if it fails.
  RegisterModuleFile(file);
  CComPtr<IBaseFilter> filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

}  // namespace processingtest
