// The platform's own classes are created in a process that does not link
// their libraries (this test program links only libcom): CoCreateInstance
// loads each library from the folder of libcom.so, once per process.
#include "com/system_classes.h"

#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace {

std::filesystem::path PathOf(HMODULE module) {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(module, path, 4096);
  return winbase::ToNarrow(std::wstring(path, length));
}

// The files the dynamic linker has loaded under this file name.
std::vector<std::filesystem::path> LoadedCopies(const std::string& fileName) {
  struct Search {
    const std::string& fileName;
    std::vector<std::filesystem::path> found;
  } search{fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::filesystem::path path = info->dlpi_name ? info->dlpi_name : "";
        if (path.filename() == s->fileName) s->found.push_back(path);
        return 0;
      },
      &search);
  return search.found;
}

TEST(SystemClasses, AreCreatedWithoutLinkingTheirLibraries) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::filesystem::path platformFolder = PathOf(GetModuleHandleW(L"libcom.so")).parent_path();
  for (const com::SystemClass& system : com::SystemClasses()) {
    SCOPED_TRACE(winbase::ToNarrow(winbase::GuidToString(system.clsid)));
    CComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(system.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_NE(object, nullptr);
    const std::vector<std::filesystem::path> copies = LoadedCopies(winbase::ToNarrow(system.library));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(copies[0].parent_path(), platformFolder)) << copies[0];
  }
  CoUninitialize();
}

}  // namespace
