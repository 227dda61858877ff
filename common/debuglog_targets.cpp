// The outputs of the debug log: opening a target by name with its banner, the
// console, closing, and a host's redirection to its own file or handle.
//
// Threads: a switch may run while other threads write. The output handle is
// swapped atomically before the old one is closed, and a write through a
// handle that was closed meanwhile fails and goes to the debugger output, so
// no write ever lands in a file other than the one it was meant for.
#include <string>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "winbase/clock.h"
#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/handle.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace debuglog {
namespace {

constexpr std::size_t kOpenFailureChars = 2000;

bool IsStandardOutput(HANDLE handle) { return handle == GetStdHandle(STD_OUTPUT_HANDLE); }

void SetTargetName(std::wstring_view name) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.textLock);
  state.targetName = name.substr(0, kMaxTargetChars);
}

std::wstring RegistryTarget() {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.textLock);
  return state.registryTarget;
}

struct BannerTime {
  wchar_t date[16];
  wchar_t time[16];
};

BannerTime LocalBannerTime() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  BannerTime banner = {};
  _snwprintf(banner.date, 16, L"%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
  _snwprintf(banner.time, 16, L"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  return banner;
}

// Two lines built with a time of 0 and written as plain text, so that a
// percent sign in a name stays as it is.
void WriteBanner() {
  const LogState& state = State();
  BannerTime now = LocalBannerTime();
  std::wstring opening = winbase::FormatW(L"\r\n%s\t(%4x) %8d  === orvaLogInit === Module: %s - %s   %s   %s   %x %x",
                                          state.shortName.c_str(), GetCurrentThreadId(), 0, now.date, now.time,
                                          state.moduleFileName.c_str(), L"", state.versionMS, state.versionLS);
  std::wstring path = winbase::FormatW(L"%s\t(%4x) %8d  Module Path: %s", state.shortName.c_str(),
                                       GetCurrentThreadId(), 0, state.modulePath.c_str());
  WritePlainLine(opening.c_str());
  WritePlainLine(path.c_str());
}

void WriteBannerA() {
  const LogState& state = State();
  BannerTime now = LocalBannerTime();
  std::string opening = winbase::FormatA("\r\n%s\t(%4x) %8d  === orvaLogInit === %s - %s   %s   %s",
                                         state.shortNameA.c_str(), GetCurrentThreadId(), 0,
                                         winbase::ToNarrow(now.date).c_str(), winbase::ToNarrow(now.time).c_str(),
                                         state.moduleFileNameA.c_str(), "");
  WritePlainLineA(opening.c_str());
}

void ReportOpenFailure(const wchar_t* name) {
  DWORD error = GetLastError();
  std::wstring text = winbase::FormatW(L"%s - Error %d, Could not open Logfile: %s",
                                       State().moduleFileName.c_str(), error, name);
  text.resize(std::min(text.size(), kOpenFailureChars));
  OutputDebugStringW(text.c_str());
  orvaDbgOutString(text.c_str());
  orvaDbgOutString(L"\r\n\r\n");
  OutputDebugStringW(text.c_str());
}

// Opens a file target for appending: every write lands at the end of the
// file, also when other modules' handles write to the same file. A new log
// file is its owner's alone: lines may name hosts, users and what servers said.
bool OpenFile(const wchar_t* name) {
  HANDLE file = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportOpenFailure(name);
    return false;
  }
  ReplaceOutput(file, false);
  return true;
}

// Opens the target without the banner; true when a file was opened.
bool OpenTarget(const wchar_t* name) {
  State().loggingEnabled = true;
  if (IsConsoleName(name)) {
    orvaDbgOpenConsole();
    return false;
  }
  if (IsDebuggerName(name)) return false;
  return OpenFile(name);
}

}  // namespace

bool IsConsoleName(std::wstring_view name) { return winbase::CompareNoCase(name, L"Console") == 0; }

bool IsDebuggerName(std::wstring_view name) {
  return winbase::CompareNoCase(name, L"Debug") == 0 || winbase::CompareNoCase(name, L"Debugger") == 0 ||
         winbase::CompareNoCase(name, L"Deb") == 0;
}

void ReplaceOutput(HANDLE handle, bool ownedByHost) {
  LogState& state = State();
  HANDLE previous = state.output.exchange(handle);
  bool previousOwnedByHost = state.outputOwnedByHost.exchange(ownedByHost);
  if (IsOpenHandle(previous) && previous != handle && !previousOwnedByHost && !IsStandardOutput(previous)) {
    CloseHandle(previous);
  }
}

void RestoreRegistryTarget(bool rotate) {
  LogState& state = State();
  for (int i = 0; i < kCategoryCount; ++i) state.levels[i] = state.registryLevels[i].load();
  state.externalLock = nullptr;
  state.rawLines = false;
  std::wstring target = RegistryTarget();
  if (target.empty()) return;
  if (rotate && !IsConsoleName(target) && !IsDebuggerName(target)) {
    orvaDbgRotateLogFiles(target.c_str(), kGenerations);
  }
  orvaDbgLogToFile(target.c_str());
}

}  // namespace debuglog

void orvaDbgLogToFile(const wchar_t* name) {
  if (!name) return;
  if (debuglog::OpenTarget(name)) {
    OutputDebugStringW(L"orvaDbgLogToFile OK");
    OutputDebugStringW(name);
  }
  debuglog::WriteBanner();
  debuglog::SetTargetName(name);
}

void orvaDbgLogToFileA(const char* name) {
  if (!name) return;
  debuglog::OpenTarget(winbase::ToWide(name).c_str());
  debuglog::WriteBannerA();
}

void orvaDbgOpenConsole() {
  debuglog::LogState& state = debuglog::State();
  state.loggingEnabled = true;
  state.rawLines = true;
  debuglog::ReplaceOutput(GetStdHandle(STD_OUTPUT_HANDLE), false);
}

int orvaDbgCloseLog() {
  debuglog::LogState& state = debuglog::State();
  if (!debuglog::IsOpenHandle(state.output)) return 1;
  orvaDbgOutString((L"Closing Log: " + state.moduleFileName + L"\r\n").c_str());
  debuglog::ReplaceOutput(INVALID_HANDLE_VALUE, false);
  return 0;
}

int orvaDbgSetLogFile(const wchar_t* name, DWORD level, COwnedLock* lock) {
  orvaDbgCloseLog();
  if (!name) return 0;
  if (!*name) {
    debuglog::RestoreRegistryTarget(true);
    return 0;
  }
  orvaDbgRotateLogFiles(name, debuglog::kGenerations);
  debuglog::SetHostLevels(level);
  // The lock is set before the opening, so the banner is written under it too.
  debuglog::State().externalLock = lock;
  debuglog::State().rawLines = false;
  orvaDbgLogToFile(name);
  return 0;
}

int orvaDbgSetLogHandle(HANDLE handle, DWORD level, COwnedLock* lock) {
  orvaDbgCloseLog();
  if (!handle) return 1;
  if (handle == INVALID_HANDLE_VALUE) {
    debuglog::RestoreRegistryTarget(false);
    return 0;
  }
  debuglog::SetHostLevels(level);
  debuglog::State().externalLock = lock;
  debuglog::State().rawLines = false;
  debuglog::ReplaceOutput(handle, true);
  return 0;
}
