// Initialisation of the debug log from the module's names and its registry
// configuration, and the log's end.
//
// The module key "SOFTWARE\DebugOrva\<module file>" under the current user
// holds "LogToFile", the eight category levels and "TIMEOUT"; the machine's
// key "SOFTWARE\DebugOrva\GLOBAL" holds levels and "TIMEOUT". Missing values
// are created with their defaults; the higher level of the two keys applies.
#include <algorithm>
#include <string>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "common/module_utils.h"
#include "winbase/clock.h"
#include "winbase/file.h"
#include "winbase/module.h"
#include "winbase/registry.h"
#include "winbase/text.h"

namespace debuglog {
namespace {

constexpr const wchar_t* kKeyRoot = L"SOFTWARE\\DebugOrva\\";
constexpr DWORD kMaxLogToFileChars = 129;
constexpr DWORD kModulePathChars = 2048;  // with the terminator

// Must run before the registry is read, because the module key is named after moduleFileName. A
// given name is used as the path as it stands.
void SetModuleNames(HMODULE module, const wchar_t* name) {
  LogState& state = State();
  if (name) {
    state.modulePath = name;
  } else {
    // Zero-filled, so the path is empty if the call fails.
    wchar_t path[kModulePathChars] = {};
    GetModuleFileNameW(module, path, kModulePathChars);
    state.modulePath = path;
  }
  ModuleVersion version = {};
  // Without version information the version fields keep their earlier values.
  if (SUCCEEDED(getModuleFileVersion(state.modulePath.c_str(), &version))) {
    state.versionMS = version.dwFileVersionMS;
    state.versionLS = version.dwFileVersionLS;
  }
  state.moduleFileName = FileNamePart(state.modulePath);
  state.shortName = state.moduleFileName.substr(0, kShortNameChars);
  state.moduleFileNameA = winbase::ToNarrow(state.moduleFileName);
  state.shortNameA = winbase::ToNarrow(state.shortName);
  OutputDebugStringW(state.moduleFileName.c_str());
}

bool WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// Type and size are checked as well as the result: a four-byte value of another type would
// otherwise pass for a number.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD type = REG_NONE;
  DWORD size = sizeof *value;
  LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof *value;
}

// A value that is missing or of another type is created with its default.
DWORD ReadDwordOrCreate(HKEY key, const wchar_t* name, DWORD defaultValue) {
  DWORD value = 0;
  if (ReadDword(key, name, &value)) return value;
  if (!WriteDword(key, name, defaultValue)) orvaDbgLog(ERROR, 1, L"Could not create subkey %s", name);
  // The default applies even when it could not be written, for instance for lack of access rights.
  return defaultValue;
}

// Runs once for the module key and once for GLOBAL, and can only raise a level. With TRACE at 1 in
// the module key and 3 in GLOBAL, the first pass gives 1 and the second 3; the other way round, 3
// stays.
void ReadKeyLevels(HKEY key) {
  LogState& state = State();
  for (int i = 0; i < kCategoryCount; ++i) {
    DWORD level = std::max(state.levels[i].load(), ReadDwordOrCreate(key, kCategoryNames[i], 0));
    state.levels[i] = level;
    state.registryLevels[i] = level;
  }
  // The time-out is not compared like the levels: the key read last decides, and one without the
  // value supplies INFINITE.
  state.timeout = ReadDwordOrCreate(key, L"TIMEOUT", INFINITE);
}

// "LogToFile" when it is a string of at most 129 characters, else empty.
std::wstring ReadLogToFile(HKEY key) {
  // One zeroed character more than the limit, because registry strings may be stored without a
  // terminator.
  wchar_t text[kMaxLogToFileChars + 1] = {};
  DWORD type = REG_NONE;
  // The size is in bytes. A longer string makes the query fail, and the log then counts as having
  // no target.
  DWORD size = sizeof text;
  LONG result = RegQueryValueExW(key, L"LogToFile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  if (result == ERROR_SUCCESS && type == REG_SZ) return text;
  OutputDebugStringW(L"orvaDbgLogTo Key not found");
  // Only a missing value is created; one that is too long or of another type is left as the user
  // set it.
  if (result == ERROR_FILE_NOT_FOUND) {
    const wchar_t empty[] = L"";
    RegSetValueExW(key, L"LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
  }
  return std::wstring();
}

void OpenRegistryTarget(HKEY key) {
  LogState& state = State();
  std::wstring target = ReadLogToFile(key);
  {
    // The lock covers just this assignment and is released before the output calls below.
    std::lock_guard<std::mutex> guard(state.textLock);
    state.registryTarget = target;
  }
  // Written before the close, so the line still reaches the output that was open until now, or
  // else the debugger output.
  orvaDbgOutString((L"InitLog: " + state.moduleFileName + L"\r\n").c_str());
  orvaDbgCloseLog();
  if (target.empty()) {
    OutputDebugStringW(L"orvaDbgInitLogTo: NO FILE\n");
  } else {
    // Only a file has generations: "Console" must not rotate a Console.log.
    if (!IsConsoleName(target) && !IsDebuggerName(target)) orvaDbgRotateLogFiles(target.c_str(), kGenerations);
    orvaDbgLogToFile(target.c_str());
  }
  if (!state.loggingEnabled) {
    OutputDebugStringW(L"orvaDbgInitLogTo: NO LOGGING?\n");
    orvaDbgOutString(L" - no logging");
    orvaDbgOutString(L"\r\n\r\n");
  }
}

void ReadModuleSettings() {
  HKEY key = nullptr;
  std::wstring path = kKeyRoot + State().moduleFileName;
  // Creates the key on first use and opens it afterwards. Write access is needed because missing
  // values are filled in.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    orvaDbgLog(ERROR, 0, L"Could not access module key");
    return;
  }
  // The target is opened before the levels are read, so messages from ReadKeyLevels meet the
  // configured output.
  OpenRegistryTarget(key);
  ReadKeyLevels(key);
  RegCloseKey(key);
}

// Runs after ReadModuleSettings, whose levels stand alone if the machine key cannot be opened, as
// may happen without administrator rights.
void ReadGlobalSettings() {
  // Set ahead of the key access, so it holds even when the function returns early.
  State().timeColumn = true;
  HKEY key = nullptr;
  std::wstring path = std::wstring(kKeyRoot) + L"GLOBAL";
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    orvaDbgLog(ERROR, 1, L"Could not access GLOBAL module key");
    return;
  }
  ReadKeyLevels(key);
  RegCloseKey(key);
}

}  // namespace
}  // namespace debuglog

// A null name makes SetModuleNames ask for the path of the handle.
void orvaDbgInitialise(HMODULE module) { orvaDbgInitialiseModule(module, nullptr); }

// The null handle matters only if `name` is null too; GetModuleFileNameW then gives the path of
// the process's executable.
void orvaDbgInitialiseModule(const wchar_t* name) { orvaDbgInitialiseModule(nullptr, name); }

void orvaDbgInitialiseModule(HMODULE module, const wchar_t* name) {
  debuglog::LogState& state = debuglog::State();
  if (state.initialised) return;
  // Set before the work starts, so a call that comes back here during the registry reads returns
  // at once.
  state.initialised = true;
  state.module = module;
  debuglog::SetModuleNames(module, name);
  debuglog::ReadModuleSettings();
  debuglog::ReadGlobalSettings();
  // Taken last, so the time spent on the configuration does not count.
  state.startTime = timeGetTime();
}

// The closing line must come before the close to reach the log. Clearing the flag makes a second
// call do nothing and lets a later initialisation read the registry again.
void orvaDbgTerminate() {
  debuglog::LogState& state = debuglog::State();
  if (!state.initialised) return;
  orvaDbgOutString(L"TerminateLog\r\n");
  orvaDbgCloseLog();
  state.initialised = false;
}
