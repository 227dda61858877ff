// Log targets: files appended to, the console, the debugger; rotation of the
// file generations before each opening; the start banner.
#include <strings.h>

#include <cstdarg>
#include <initializer_list>
#include <string_view>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/debuglog/debuglog_state.h"
#include "winbase/clock.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/handle.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace earlylog {
namespace {

bool IsNamed(const char* target, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (strcasecmp(target, name) == 0) return true;
  }
  return false;
}

std::wstring Wide(const std::string& text) { return winbase::ToWide(text); }

// Success in reading attributes is the whole test, so a directory of that name counts as existing
// too.
bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Generation 0 carries no number: base "run" gives "run.log" for 0 and "run.2.log" for 2.
std::string GenerationName(const std::string& base, int generation) {
  return generation == 0 ? base + ".log" : winbase::FormatA("%s.%i.log", base.c_str(), generation);
}

// Goes straight to orvaDbgVLog, past the category and level check, so the banner appears whatever
// levels are set.
void WriteLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  orvaDbgVLog(format, args);
  va_end(args);
}

// The banner goes through the line writer, so it gets the usual prefix too.
void WriteBanner() {
  const LogState& state = State();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string date = winbase::FormatA("%02u/%02u/%02u", now.wMonth, now.wDay, now.wYear % 100);
  const std::string time = winbase::FormatA("%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  WriteLine("\r\n%s\t(%4x) %8d  === orvaLogInit === %s - %s   %s   %s   %x %x", state.shortName.c_str(),
            GetCurrentThreadId(), 0, date.c_str(), time.c_str(), state.moduleFileName.c_str(), "", state.versionHigh,
            state.versionLow);
}

}  // namespace

// Both values mean no output: GetStdHandle gives null when the process has no standard output, and
// CreateFileW gives INVALID_HANDLE_VALUE on failure.
bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void RotateLogFiles(const std::string& path, int generations) {
  if (path.empty()) return;
  const size_t nameStart = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
  const size_t stop = path.rfind('.');
  // A dot before the file name belongs to a directory and is kept: "logs.d/run" stays whole, while
  // "logs.d/run.txt" becomes "logs.d/run".
  const std::string base = stop != std::string::npos && stop >= nameStart ? path.substr(0, stop) : path;
  // Runs from the oldest generation down, because MoveFileW fails when its destination exists.
  // With 3 generations, base.2.log is deleted, base.1.log becomes base.2.log, then base.log
  // becomes base.1.log. With 1, base.log is just deleted; with 0 nothing happens.
  for (int i = generations - 1; i >= 0; --i) {
    const std::string source = GenerationName(base, i);
    if (!Exists(source)) continue;
    if (i + 1 == generations) {
      DeleteFileW(Wide(source).c_str());
    } else {
      MoveFileW(Wide(source).c_str(), Wide(GenerationName(base, i + 1)).c_str());
    }
  }
}

void CloseLog() {
  LogState& state = State();
  const HANDLE output = state.output;
  if (!IsOpen(output)) return;
  WriteRaw(("Closing Log: " + state.moduleFileName + "\r\n").c_str());
  // The closing line needs the handle, so it is written first; the handle is then withdrawn before
  // it is closed, so a later load finds no output instead of a closed handle.
  state.output = INVALID_HANDLE_VALUE;
  CloseHandle(output);  // the console's handle leaves standard output open
}

void OpenConsole() {
  LogState& state = State();
  state.output = GetStdHandle(STD_OUTPUT_HANDLE);
  state.rawMode = true;
}

}  // namespace earlylog

void orvaDbgLogToFile(const char* target) {
  using namespace earlylog;
  if (!target) return;
  LogState& state = State();
  if (IsNamed(target, {"Console"})) {
    OpenConsole();
  } else if (!IsNamed(target, {"Debug", "Debugger", "Deb"})) {
    // FILE_APPEND_DATA puts each write at the end of the file, and OPEN_ALWAYS keeps existing
    // content or creates the file.
    const HANDLE file =
        CreateFileW(winbase::ToWide(target).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open is reported to the debugger and leaves the output and openTarget as they were,
    // with no banner.
    if (!IsOpen(file)) {
      OutputDebugStringA(state.moduleFileName.c_str());
      OutputDebugStringA(" - Could not open Logfile");
      OutputDebugStringA(target);
      OutputDebugStringA("\r\n\r\n");
      return;
    }
    state.output = file;
  }
  WriteBanner();
  state.openTarget = target;
}
