/*
 * Exercises the Windows module calls, such as LoadLibraryW, GetProcAddress and FreeLibrary, on a
 * system where modules are .so files. The fixture copies a small built module into a temp folder
 * of its own, so the path read back from a handle tells which copy was loaded. Tests load by a
 * Windows style name, check handles and the last error, and free what they loaded, because loader
 * state belongs to the process and would reach later tests. The last two tests need no copied
 * module and run without the fixture.
 */
#include "winbase/module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/text.h"

namespace {

using orvatest::TempDir;

// Used only as a copy source: loading it directly would give the same path everywhere and hide
// which folder a search picked.
const std::filesystem::path kBuiltToyModule = std::filesystem::path(ORVA_BUILD_LIB_DIR) / "toymodule.so";

std::wstring WidePath(const std::filesystem::path& path) { return winbase::ToWide(path.string()); }

// Builds the string from the returned length, so a failed call, which returns 0, gives an empty
// string.
std::wstring FileNameOf(HMODULE module) {
  wchar_t path[1024];
  DWORD length = GetModuleFileNameW(module, path, 1024);
  return std::wstring(path, length);
}

// The cast is unchecked: a missing export gives a null function pointer, and the caller must state
// the exact signature.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(GetProcAddress(module, name));
}

// Copies of the toy module in temp folders; the loader state the tests change
// (the DLL folder, ORVA_MODULE_PATH) is restored afterwards.
class ModuleTest : public ::testing::Test {
 protected:
  // The old value is copied before unsetenv, which may invalidate getenv's pointer. The optional
  // keeps "not set" apart from "set to nothing", so TearDown can restore either.
  void SetUp() override {
    const char* list = std::getenv("ORVA_MODULE_PATH");
    savedModulePath_ = list ? std::optional<std::string>(list) : std::nullopt;
    unsetenv("ORVA_MODULE_PATH");
    std::filesystem::copy_file(kBuiltToyModule, dir_ / "toymodule.so");
  }
  void TearDown() override {
    SetDllDirectoryW(nullptr);
    if (savedModulePath_) {
      setenv("ORVA_MODULE_PATH", savedModulePath_->c_str(), 1);
    } else {
      unsetenv("ORVA_MODULE_PATH");
    }
  }

  TempDir dir_;
  std::optional<std::string> savedModulePath_;
};

TEST_F(ModuleTest, LoadsByWindowsNameFromTheDllFolderAndFindsExports) {
  ASSERT_TRUE(SetDllDirectoryW(WidePath(dir_.path()).c_str()));
  // The name has no folder, so it is looked for in the folder set above, with .ax turned into .so.
  HMODULE module = LoadLibraryW(L"toymodule.ax");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FileNameOf(module), WidePath(dir_ / "toymodule.so"));

  auto answer = Export<int (*)()>(module, "ToyAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Exports of the libraries the module links are not its own.
  EXPECT_EQ(GetProcAddress(module, "LoadLibraryW"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(module));
  // The first free dropped the only reference, so the handle is no longer known.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleTest, GetDllDirectoryAnswersTheFolderSetAndNothingOnceCleared) {
  wchar_t buffer[MAX_PATH];
  ASSERT_TRUE(SetDllDirectoryW(WidePath(dir_.path()).c_str()));
  EXPECT_EQ(GetDllDirectoryW(MAX_PATH, buffer), WidePath(dir_.path()).size());
  EXPECT_EQ(std::wstring(buffer), WidePath(dir_.path()));
  wchar_t small[4];
  // A path that fits in 4 characters returns at most 3, so a result of 4 already tells the caller
  // it was cut.
  EXPECT_EQ(GetDllDirectoryW(4, small), 4u);  // cut to fit
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  SetDllDirectoryW(nullptr);
  EXPECT_EQ(GetDllDirectoryW(MAX_PATH, buffer), 0u);
  EXPECT_EQ(std::wstring(buffer), L"");
}

TEST_F(ModuleTest, LoadsAFullPathWithBackslashesAndAnyCaseSuffix) {
  // Mixes the forward slashes of the temp path with a backslash and an upper-case suffix; all must
  // resolve to the same file.
  std::wstring path = WidePath(dir_.path()) + L"\\toymodule.DLL";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FileNameOf(module), WidePath(dir_ / "toymodule.so"));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, SearchesTheDllFolderBeforeTheModulePathList) {
  TempDir other;
  std::filesystem::copy_file(kBuiltToyModule, other / "toymodule.so");
  // The list holds a folder that does not exist, an empty entry and the real folder; the search
  // must get past the first two.
  setenv("ORVA_MODULE_PATH", ("/nonexistent::" + other.path().string()).c_str(), 1);
  HMODULE fromList = LoadLibraryW(L"toymodule.ax");
  ASSERT_NE(fromList, nullptr);
  EXPECT_EQ(FileNameOf(fromList), WidePath(other / "toymodule.so"));

  SetDllDirectoryW(WidePath(dir_.path()).c_str());
  // The copy from the list is still loaded under the same base name, so this also shows that a
  // loaded module does not cut the search short.
  HMODULE fromDllFolder = LoadLibraryW(L"toymodule.ax");
  ASSERT_NE(fromDllFolder, nullptr);
  EXPECT_EQ(FileNameOf(fromDllFolder), WidePath(dir_ / "toymodule.so"));
  EXPECT_NE(fromDllFolder, fromList);
  FreeLibrary(fromDllFolder);
  FreeLibrary(fromList);
}

TEST_F(ModuleTest, AModuleFindsItsOwnHandleFromAnAddressInsideIt) {
  HMODULE module = LoadLibraryW(WidePath(dir_ / "toymodule.ax").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Export<HMODULE (*)()>(module, "ToyOwnHandle")(), module);
  EXPECT_EQ(Export<HMODULE (*)()>(module, "ToyHandleAtLoad")(), module);  // already while it was loading

  HMODULE byAddress = nullptr;
  // With FROM_ADDRESS the name argument carries an address inside the module and not text, hence
  // the cast.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(GetProcAddress(module, "ToyAnswer")), &byAddress));
  EXPECT_EQ(byAddress, module);
  EXPECT_EQ(GetModuleHandleW(L"toymodule.ax"), module);
  EXPECT_EQ(GetModuleHandleW(WidePath(dir_ / "toymodule.so").c_str()), module);

  // The lookup without UNCHANGED_REFCOUNT took a reference: two frees unload it.
  EXPECT_TRUE(FreeLibrary(module));
  // GetModuleHandleW takes no reference: the count goes from 2 to 1 here and to 0 at the next
  // free, despite the lookups by name in between.
  EXPECT_EQ(GetModuleHandleW(L"toymodule.ax"), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(L"toymodule.ax"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, TheRunningProgramIsTheNullModule) {
  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  HMODULE byAddress = nullptr;
  // Any function of this test binary serves as an address inside the program. UNCHANGED_REFCOUNT
  // means there is nothing to free afterwards.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&FileNameOf), &byAddress));
  EXPECT_EQ(byAddress, program);
  std::wstring self = WidePath(std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_EQ(FileNameOf(nullptr), self);
  EXPECT_EQ(FileNameOf(program), self);
}

TEST_F(ModuleTest, FileVersionOfALoadedModule) {
  std::wstring path = WidePath(dir_ / "toymodule.so");
  DWORD ms = 0, ls = 0;
  EXPECT_FALSE(winbase::GetModuleFileVersion(path.c_str(), &ms, &ls));  // not loaded yet
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(winbase::GetModuleFileVersion(path.c_str(), &ms, &ls));
  // Each number packs two 16-bit halves, so 0x00010002 and 0x00030004 together read as 1.2.3.4.
  EXPECT_EQ(ms, 0x00010002u);
  EXPECT_EQ(ls, 0x00030004u);
  // A loaded module that declares no version has none.
  EXPECT_FALSE(winbase::GetModuleFileVersion(L"libwinbase.so", &ms, &ls));
  FreeLibrary(module);
}

TEST_F(ModuleTest, LoadFailuresNameTheCause) {
  // Placed under the name that broken.ax maps to, so the file is found and the load fails on its
  // content.
  std::ofstream(dir_ / "broken.so") << "not an ELF file";
  struct Case {
    std::wstring name;
    DWORD error;
  };
  const Case cases[] = {
      {WidePath(dir_ / "missing.ax"), ERROR_MOD_NOT_FOUND},
      {L"surely-no-such-module.dll", ERROR_MOD_NOT_FOUND},
      {WidePath(dir_.path()), ERROR_MOD_NOT_FOUND},  // a folder
      {WidePath(dir_ / "broken.ax"), ERROR_BAD_EXE_FORMAT},
      // Its own file is there, a library it needs is not.
      {WidePath(std::filesystem::path(ORVA_BUILD_LIB_DIR) / "toyneeds.so"), ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.name));
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The same file loads without flags, so the refusal comes from the flag value.
  EXPECT_EQ(LoadLibraryExW(WidePath(dir_ / "toymodule.so").c_str(), nullptr, 0x2), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleTest, ForgedHandlesAreRefused) {
  // Nothing was loaded at this address; a call that followed the pointer could crash where it
  // should return an error.
  auto forged = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x1234));
  EXPECT_EQ(GetProcAddress(forged, "ToyAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  wchar_t path[16];
  EXPECT_EQ(GetModuleFileNameW(forged, path, 16), 0u);
  EXPECT_FALSE(FreeLibrary(forged));
}

TEST(ModuleFileNameTest, WindowsSuffixesBecomeSo) {
  // The suffix is matched without case and replaced, or .so is added when there is none. The dot
  // in dir.v2 belongs to a folder, so it must not count as a suffix.
  const std::pair<const char*, const char*> cases[] = {
      {"rtmppush.ax", "rtmppush.so"},
      {"castengine.dll", "castengine.so"},
      {"hhctrl.OCX", "hhctrl.so"},
      {"plain", "plain.so"},
      {"lib.so", "lib.so"},
      {"dir.v2/name", "dir.v2/name.so"},
      {"/x/Engine.Dll", "/x/Engine.so"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(winbase::ModuleFileName(name), file) << name;
}

TEST(ModuleBufferTest, ACutPathIsTerminatedAndReportsTheShortBuffer) {
  // Filled with x so that the null found at index 3 must have been written by the call: three path
  // characters plus the terminator.
  wchar_t path[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, 4), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(path[3], L'\0');
  EXPECT_EQ(std::wstring(path), WidePath(std::filesystem::read_symlink("/proc/self/exe")).substr(0, 3));
}

}  // namespace
