/*
 * Joins the file name to the build's library folder, loads that module and calls its
 * DllRegisterServer export. Each step is a fatal assertion, so a failure returns before the next
 * step.
 */
#include "module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/inprocserver.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace processingtest {

void LoadAndRegisterModule(const char* file) {
  const std::wstring path = winbase::ToWide((std::filesystem::path(ORVA_BUILD_LIB_DIR) / file).string());
  // The handle is not released, so the module stays loaded for objects created from it later.
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_TRUE(module) << file;
  auto registerServer = reinterpret_cast<com::DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_TRUE(registerServer) << file;
  ASSERT_EQ(registerServer(), S_OK) << file;
}

}  // namespace processingtest
