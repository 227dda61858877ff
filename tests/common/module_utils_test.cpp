/*
 * Loads small toy modules built beside the tests and checks object creation, version lookup,
 * folder lookup and path joining on them. One toy module has the class factory export and a
 * version, the other has neither, so the pair covers success and failure. Loaded modules and
 * environment variables belong to the whole process, so what one test changes there can reach the
 * next.
 */
#include "common/module_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/unknown.h"
#include "log_capture.h"
#include "support/temp_dir.h"
#include "toymodule/toy_classes.h"
#include "winbase/folders.h"
#include "winbase/module.h"

using ::testing::HasSubstr;

namespace {

// The build supplies this folder as a macro, and the toy modules must have been built into it
// before the tests run.
const std::filesystem::path kLibDir = ORVA_BUILD_LIB_DIR;
const std::wstring kToy = (kLibDir / "common_toy.so").wstring();
const std::wstring kNoExport = (kLibDir / "common_toy_noexport.so").wstring();

}  // namespace

TEST(ModuleUtilsTest, CreatesAnObjectThroughTheModulesClassFactory) {
  // The load message is captured even at level 0, the value given here to the log levels.
  commontest::LogCapture log(0);
  IUnknown* object = nullptr;
  const std::wstring windowsName = (kLibDir / "common_toy.ax").wstring();  // mapped to .so by the loader
  ASSERT_EQ(CreateComObjectFromDll(windowsName.c_str(), CLSID_CommonToyObject, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  object->Release();
  // The log shows the path as the caller gave it, with .ax, not the .so that was really opened.
  EXPECT_THAT(log.Text(), HasSubstr("CreateComObjectFromDll: loaded " + kLibDir.string() + "/common_toy.ax"));
}

TEST(ModuleUtilsTest, CreateComObjectFromDllFailures) {
  const std::wstring missing = (kLibDir / "no_such_module.so").wstring();
  const GUID unknownClass = com::GuidLiteral("{5A0C1E9B-3D47-4F6A-9B2E-71C4D8E0A1FF}");
  const struct {
    const std::wstring& path;
    CLSID clsid;
    HRESULT expected;
  } cases[] = {
      {missing, CLSID_CommonToyObject, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {kNoExport, CLSID_CommonToyObject, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
      {kToy, CLSID_CommonToyWithoutFactory, E_NOINTERFACE},
      {kToy, unknownClass, CLASS_E_CLASSNOTAVAILABLE},  // the module's own answer, unchanged
  };
  commontest::LogCapture log(0);
  for (const auto& c : cases) {
    // Starting from a non-null value proves that each failure clears the output pointer; a null
    // start would hide a path that forgets to.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateComObjectFromDll(c.path.c_str(), c.clsid, IID_IUnknown, &object), c.expected);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(CreateComObjectFromDll(kToy.c_str(), CLSID_CommonToyObject, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_THAT(log.Text(), HasSubstr("no_such_module.so"));
}

TEST(ModuleUtilsTest, VersionOfALoadedModule) {
  // The handle is not freed, so the module stays loaded while its version is read.
  ASSERT_NE(LoadLibraryW(kToy.c_str()), nullptr);
  ModuleVersion version{};
  ASSERT_EQ(getModuleFileVersion(kToy.c_str(), &version), S_OK);
  EXPECT_EQ(version.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(version.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(getFileVersion(kToy.c_str()), 0x0001000200030004ull);
  EXPECT_EQ(getModuleFileVersion(kToy.c_str(), nullptr), E_INVALIDARG);

  ASSERT_NE(LoadLibraryW(kNoExport.c_str()), nullptr);
  EXPECT_EQ(getModuleFileVersion(kNoExport.c_str(), &version), E_FAIL);
  EXPECT_EQ(getModuleFileVersion(nullptr, &version), E_FAIL);  // the test program declares none
  // This form has no error code, so a module without a version reads as 0.
  EXPECT_EQ(getFileVersion(kNoExport.c_str()), 0u);

  std::wstring text = L"unchanged";
  EXPECT_EQ(getModuleVersionString(L"ProductVersion", text, kToy.c_str()), 2);
  EXPECT_EQ(getModuleVersionString(L"FileVersion", text, nullptr), 2);
  EXPECT_EQ(text, L"unchanged");
}

TEST(ModuleUtilsTest, ModuleDirectory) {
  HMODULE toy = LoadLibraryW(kToy.c_str());
  ASSERT_NE(toy, nullptr);
  // equivalent compares the folders on disk, so a trailing separator or a symbolic link in either
  // path does not matter.
  EXPECT_TRUE(std::filesystem::equivalent(getModuleDirectory(toy), kLibDir));
  EXPECT_TRUE(std::filesystem::equivalent(getModuleDirectory(nullptr), ORVA_BUILD_BIN_DIR));
}

TEST(ModuleUtilsTest, CombinePath) {
  // A separator is added only if the folder does not already end in '/' or '\\'. An empty folder
  // adds none, otherwise the relative name would become a path from the root.
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"/data", L"clip.mp4", L"/data/clip.mp4"},
      {L"/data/", L"clip.mp4", L"/data/clip.mp4"},
      {L"C:\\media\\", L"clip.mp4", L"C:\\media\\clip.mp4"},
      {L"", L"clip.mp4", L"clip.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(combinePath(c.folder, c.name), c.expected);
}

TEST(ModuleUtilsTest, SpecialFolderIsCreatedOrReportsFailure) {
  orvatest::TempDir home("orva-home");
  const std::filesystem::path config = home / "config";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The text is copied before setenv, which may invalidate the pointer from getenv. Afterwards
  // saved is only tested for null.
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  wchar_t path[MAX_PATH];
  EXPECT_EQ(getSpecialFolderPath(CSIDL_APPDATA, path), 0);
  EXPECT_EQ(std::wstring(path), config.wstring());
  EXPECT_TRUE(std::filesystem::is_directory(config));
  EXPECT_EQ(getSpecialFolderPath(0x7F, path), -1);  // no such folder
  // On failure the buffer is overwritten with the current folder, not left with the earlier path.
  EXPECT_STREQ(path, L".");

  // A variable that was not set before is removed again, since an empty value is not the same as
  // none.
  if (saved) {
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}
