// A fresh debug log and a fresh "SOFTWARE\DebugOrva" configuration for each
// test, with helpers to set registry values and read the files the log wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/debuglog.h"
#include "common/debuglog_testing.h"
#include "support/temp_dir.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/handle.h"
#include "winbase/registry.h"
#include "winbase/thread.h"

namespace debuglogtest {

inline constexpr const wchar_t* kModuleKey = L"SOFTWARE\\DebugOrva\\engine.so";
inline constexpr const wchar_t* kGlobalKey = L"SOFTWARE\\DebugOrva\\GLOBAL";

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline void SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
  RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(handle);
}

inline void SetLogToFile(const std::wstring& target, const wchar_t* key = kModuleKey) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, L"LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                 static_cast<DWORD>((target.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// The prefix of the narrow writers and of the wide writers once the time
// column is on, up to the elapsed milliseconds.
inline std::string ThreadColumn(const char* shortName) {
  return winbase::FormatA("%s\t(%4x) ", shortName, GetCurrentThreadId());
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    debuglog::ResetForTesting();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\DebugOrva");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\DebugOrva");
  }

  // Initialises the log as the module "/opt/orva/engine.so".
  static void InitEngine() { orvaDbgInitialiseModule(L"/opt/orva/engine.so"); }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  std::wstring WidePath(const std::string& name) const { return Path(name).wstring(); }

  orvatest::TempDir dir_{"orva-debuglog"};
};

}  // namespace debuglogtest
