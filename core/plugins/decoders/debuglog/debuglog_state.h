// The state of this module's earlier-build debug log and the steps of its
// initialisation. Written only while the module loads (and by the test
// reset); the output handle is atomic, so a writer never sees it half-set.
#pragma once

#include <atomic>
#include <string>

#include "winbase/types.h"

namespace earlylog {

inline constexpr int kCategoryCount = 8;
inline constexpr const char* kCategoryNames[kCategoryCount] = {"TIMING", "TRACE",   "MEMORY",  "LOCKING",
                                                               "ERROR",  "CUSTOM1", "CUSTOM2", "CUSTOM3"};
inline constexpr size_t kLineBytes = 2048;

struct LogState {
  bool initialised = false;
  std::string modulePath = "Unknown";
  std::string moduleFileName = "Unknown";
  std::string shortName = "Unknown";
  DWORD versionHigh = 0;
  DWORD versionLow = 0;
  std::atomic<HANDLE> output{INVALID_HANDLE_VALUE};
  std::atomic<bool> rawMode{false};
  std::atomic<bool> timeColumn{false};
  std::atomic<DWORD> timeBase{0};
  std::atomic<DWORD> levels[kCategoryCount] = {};
  DWORD timeout = INFINITE;  // read and kept; nothing in this build uses it
  std::string registryTarget;
  std::string openTarget;
};

LogState& State();
bool IsOpen(HANDLE handle);
// Writes a text as it is to the output, else to the debugger.
void WriteRaw(const char* text);
// Rotates <base>.log ... <base>.<n-1>.log; the base is the path without
// the extension of its file name.
void RotateLogFiles(const std::string& path, int generations);
// Writes "Closing Log: <module>" and closes the output.
void CloseLog();
void OpenConsole();

}  // namespace earlylog
