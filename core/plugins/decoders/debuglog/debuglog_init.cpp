// Initialisation from the module's names and its registry configuration,
// once per module at load; and the reset the tests use.
#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/debuglog/debuglog_state.h"
#include "core/plugins/decoders/debuglog/debuglog_testing.h"
#include "winbase/clock.h"
#include "winbase/handle.h"
#include "winbase/module.h"
#include "winbase/registry.h"
#include "winbase/text.h"

namespace earlylog {
namespace {

constexpr const char* kModuleKeyRoot = "SOFTWARE\\DebugOrva\\";
constexpr const char* kGlobalKey = "SOFTWARE\\DebugOrva\\GLOBAL";
constexpr DWORD kModulePathChars = 2048;
constexpr DWORD kLogToFileBytes = 260;
constexpr size_t kShortNameChars = 14;
constexpr int kGenerations = 5;

// Must run before the registry is read, because moduleFileName is part of the module's key. A path
// ending in "\decoder_module.ax" gives that file name, and the first 14 characters,
// "decoder_module", become the short name. If the path cannot be had, the old one stays.
void SetModuleNames(HMODULE instance) {
  LogState& state = State();
  wchar_t path[kModulePathChars] = {};
  if (GetModuleFileNameW(instance, path, kModulePathChars) > 0) state.modulePath = winbase::ToNarrow(path);
  DWORD high = 0;
  DWORD low = 0;
  if (winbase::GetModuleFileVersion(path, &high, &low)) {
    state.versionHigh = high;
    state.versionLow = low;
  }
  const size_t slash = state.modulePath.find_last_of("/\\");
  state.moduleFileName = slash == std::string::npos ? state.modulePath : state.modulePath.substr(slash + 1);
  state.shortName = state.moduleFileName.substr(0, kShortNameChars);
}

// The query also succeeds for other types of value, so type and size are both checked. *value may
// have been overwritten even when the answer is false.
bool ReadDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = REG_NONE;
  DWORD size = sizeof *value;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

// A value missing or of another type is created with its default; one that
// cannot be created counts as `fallback`.
DWORD ReadDwordOrCreate(HKEY key, const char* name, DWORD defaultValue, DWORD fallback) {
  DWORD value = 0;
  if (ReadDword(key, name, &value)) return value;
  if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&defaultValue), sizeof defaultValue) !=
      ERROR_SUCCESS) {
    orvaDbgLog(ERROR, 0, "Could not create subkey %s", name);
    return fallback;
  }
  return defaultValue;
}

void InitKeyLevels(HKEY key) {
  LogState& state = State();
  for (int i = 0; i < kCategoryCount; ++i) {
    // This runs for the module's key and then for the global one, and the higher level wins: 3 and
    // 5 give 5, and a global 0 lowers nothing. The timeout below is simply overwritten, so the key
    // read last decides it.
    state.levels[i] = std::max(state.levels[i].load(), ReadDwordOrCreate(key, kCategoryNames[i], 0, 0));
  }
  state.timeout = ReadDwordOrCreate(key, "TIMEOUT", INFINITE, INFINITE);
}

std::string ReadLogToFile(HKEY key) {
  // One byte longer than the size given to the query, since a registry string may be stored
  // without its terminator; the spare zero ends it.
  char text[kLogToFileBytes + 1] = {};
  DWORD type = REG_NONE;
  DWORD size = kLogToFileBytes;
  if (RegQueryValueExA(key, "LogToFile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    return text;
  }
  // Creates the value as an empty string; the one byte is its terminator.
  RegSetValueExA(key, "LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  return "";
}

void InitLogTo(HKEY key) {
  LogState& state = State();
  state.registryTarget = ReadLogToFile(key);
  // Goes to whatever output is open at this point, so it has to precede CloseLog. Rotation then
  // runs between closing the old log and opening the new one. An empty target leaves the log
  // closed.
  WriteRaw(("InitLog: " + state.moduleFileName + "\r\n").c_str());
  CloseLog();
  if (state.registryTarget.empty()) return;
  RotateLogFiles(state.registryTarget, kGenerations);
  orvaDbgLogToFile(state.registryTarget.c_str());
}

void InitModuleSettings() {
  HKEY key = nullptr;
  const std::string path = kModuleKeyRoot + State().moduleFileName;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    orvaDbgLog(ERROR, 0, "Could not access module key");
    return;
  }
  // The target is opened before the levels are read, so errors logged while reading them can reach
  // it.
  InitLogTo(key);
  InitKeyLevels(key);
  RegCloseKey(key);
}

void InitGlobalSettings() {
  // Set before the key is opened, so it holds even when access fails. Writing to the local
  // machine's key usually takes administrator rights; without them the module's own levels stay in
  // force.
  State().timeColumn = true;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kGlobalKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    orvaDbgLog(ERROR, 0, "Could not access GLOBAL module key");
    return;
  }
  InitKeyLevels(key);
  RegCloseKey(key);
}

}  // namespace

LogState& State() {
  // Built on first use, so the state can be reached before this module's other statics are set up.
  static LogState state;
  return state;
}

void ResetForTesting() {
  LogState& state = State();
  // The handle is swapped out before it is closed, so the state never holds a closed one.
  const HANDLE output = state.output.exchange(INVALID_HANDLE_VALUE);
  if (IsOpen(output)) CloseHandle(output);
  state.initialised = false;
  state.modulePath = state.moduleFileName = state.shortName = "Unknown";
  state.versionHigh = state.versionLow = 0;
  state.rawMode = false;
  state.timeColumn = false;
  state.timeBase = 0;
  for (auto& level : state.levels) level = 0;
  state.timeout = INFINITE;
  state.registryTarget.clear();
  state.openTarget.clear();
}

}  // namespace earlylog

void orvaDbgInitialise(HMODULE instance) {
  using namespace earlylog;
  LogState& state = State();
  if (state.initialised) return;
  // Set ahead of the work, so a call made while initialisation is still running returns at once.
  state.initialised = true;
  SetModuleNames(instance);
  InitModuleSettings();
  InitGlobalSettings();
  state.timeBase = timeGetTime();
}
