// The module-wide state of the debug log and the helpers its files share.
//
// Threads: the module names and versions are written only by initialisation,
// which runs before the module's other threads exist. Everything a writer
// reads while other threads may switch the output is atomic; the two target
// texts are guarded by `textLock`, which is never held while writing a line.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "winbase/types.h"

class COwnedLock;

namespace debuglog {

inline constexpr int kCategoryCount = 8;
// The registry value names of the categories, in the order of their bits.
inline constexpr const wchar_t* kCategoryNames[kCategoryCount] = {
    L"TIMING", L"TRACE", L"MEMORY", L"LOCKING", L"ERROR", L"CUSTOM1", L"CUSTOM2", L"CUSTOM3"};

inline constexpr int kGenerations = 5;          // <base>.log and <base>.1.log to <base>.4.log
inline constexpr std::size_t kLineChars = 2048;  // a wide line with its terminator
inline constexpr std::size_t kShortNameChars = 14;
inline constexpr std::size_t kMaxTargetChars = MAX_PATH - 1;

struct LogState {
  bool initialised = false;
  HMODULE module = nullptr;
  std::wstring modulePath = L"unknown";
  std::wstring moduleFileName = L"unknown";
  std::wstring shortName = L"unknown";
  std::string moduleFileNameA = "unknown";
  std::string shortNameA = "unknown";
  DWORD versionMS = 0;
  DWORD versionLS = 0;

  std::atomic<DWORD> levels[kCategoryCount] = {};
  std::atomic<DWORD> registryLevels[kCategoryCount] = {};
  std::atomic<bool> loggingEnabled{true};
  std::atomic<bool> rawLines{false};
  std::atomic<bool> timeColumn{false};
  std::atomic<DWORD> startTime{0};
  std::atomic<DWORD> timeout{INFINITE};

  std::atomic<HANDLE> output{INVALID_HANDLE_VALUE};
  std::atomic<bool> outputOwnedByHost{false};
  std::atomic<COwnedLock*> externalLock{nullptr};

  std::mutex textLock;
  std::wstring targetName;      // the target opened last
  std::wstring registryTarget;  // "LogToFile" as read at initialisation
};

// This module's state; it lives until the process ends.
LogState& State();

// True for a handle that is neither null nor INVALID_HANDLE_VALUE.
bool IsOpenHandle(HANDLE handle);

// Makes `handle` the output and releases the previous one: a file the log
// opened is closed; standard output and a host's handle are left open.
void ReplaceOutput(HANDLE handle, bool ownedByHost);

// True for "Console" or a debugger name, which are no files.
bool IsConsoleName(std::wstring_view name);
bool IsDebuggerName(std::wstring_view name);

// The part of a path behind its last '/' or '\\' (the whole path without one).
std::wstring_view FileNamePart(std::wstring_view path);
// The part of a path before its last '/' or '\\' (empty without one).
std::wstring_view DirectoryPart(std::wstring_view path);

// Writes a text through the line writer as it is (a percent sign stays one).
int WritePlainLine(const wchar_t* text);
int WritePlainLineA(const char* text);

// Sets the TRACE, ERROR and CUSTOM1 levels, as a host's redirection does.
void SetHostLevels(DWORD level);
// Gives the log back to the registry configuration: the registry levels, no
// external lock, and the registry target opened again (rotated first when
// `rotate`).
void RestoreRegistryTarget(bool rotate);

}  // namespace debuglog
