// The line writers of the debug log: the prefix, the continuation rule, the
// line end, and the single write of each line to the output.
//
// Threads: any thread. A line is formatted in the caller's stack buffer and
// written with one write call; when an external lock is set the write enters
// it (COwnedLockGuard, so a host that logs while holding it does not block
// itself). No other lock is taken here.
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "common/owned_lock.h"
#include "winbase/clock.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace debuglog {
namespace {

constexpr std::size_t kNarrowTextBytes = 2048;  // a narrow message with its terminator
constexpr std::size_t kNarrowLineBytes = 1948;  // prefix and text of a narrow line
constexpr std::size_t kDirectLineBytes = 2047;  // prefix and text of a direct line

int ElapsedMs() { return static_cast<int>(timeGetTime() - State().startTime.load()); }

// Characters a buffer form of the formatter left in a buffer of `count`.
std::size_t FormattedLength(int result, std::size_t count) {
  return result < 0 ? (count == 0 ? 0 : count - 1) : static_cast<std::size_t>(result);
}

std::size_t PutWidePrefix(wchar_t* line, std::size_t count) {
  const LogState& state = State();
  int result = state.timeColumn ? _snwprintf(line, count, L"%s\t(%4x) %8d  ", state.shortName.c_str(),
                                             GetCurrentThreadId(), ElapsedMs())
                                : _snwprintf(line, count, L"%s\t(%x)  ", state.shortName.c_str(), GetCurrentThreadId());
  return FormattedLength(result, count);
}

std::size_t PutNarrowPrefix(char* line, std::size_t count) {
  const LogState& state = State();
  int result = state.timeColumn ? _snprintf(line, count, "%s\t(%4x) %8d  ", state.shortNameA.c_str(),
                                            GetCurrentThreadId(), ElapsedMs())
                                : _snprintf(line, count, "%s\t(%4x)  ", state.shortNameA.c_str(), GetCurrentThreadId());
  return FormattedLength(result, count);
}

// Formats narrow text into a buffer of `count` bytes, cut on a character
// boundary; returns its length.
std::size_t FormatNarrow(char* buffer, std::size_t count, const char* format, va_list args) {
  std::size_t length = FormattedLength(_vsnprintf(buffer, count, format, args), count);
  length = winbase::CompleteUtf8Length(std::string_view(buffer, length));
  buffer[length] = '\0';
  return length;
}

// Writes bytes to the output under the external lock. True when the output
// took at least one byte and is still open; *result is the write's result.
bool WriteToOutput(const char* bytes, std::size_t length, int* result) {
  LogState& state = State();
  HANDLE output = state.output;
  if (!IsOpenHandle(output)) return false;
  DWORD written = 0;
  {
    std::optional<COwnedLockGuard> guard;
    if (COwnedLock* lock = state.externalLock) guard.emplace(*lock);
    *result = WriteFile(output, bytes, static_cast<DWORD>(length), &written, nullptr);
  }
  return written > 0 && IsOpenHandle(state.output);
}

int WriteNarrowLine(const char* line, std::size_t length) {
  int result = 0;
  if (WriteToOutput(line, length, &result)) return result;
  OutputDebugStringA(line);
  return 0;
}

int WriteWideLine(const wchar_t* line, std::size_t length) {
  int result = 0;
  std::string bytes = winbase::ToNarrow(std::wstring_view(line, length));
  if (WriteToOutput(bytes.data(), bytes.size(), &result)) return result;
  OutputDebugStringW(line);
  return 0;
}

int WriteNarrowContinuation(char* text, std::size_t length) {
  text[--length] = '\0';  // the backslash
  if (length > 1 && text[length - 1] == '\n') {
    text[length - 1] = '\r';
    text[length++] = '\n';
    text[length] = '\0';
  }
  return WriteNarrowLine(text, length);
}

int VLogChecked(DWORD categoryMask, DWORD level, const wchar_t* format, va_list args) {
  if (!orvaDbgCheckModuleLevel(categoryMask, level)) return 0;
  return orvaDbgVLog(format, args);
}

int PlainLine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = orvaDbgVLog(format, args);
  va_end(args);
  return result;
}

int PlainLineA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = orvaDbgVLogA(format, args);
  va_end(args);
  return result;
}

}  // namespace

int WritePlainLine(const wchar_t* text) { return PlainLine(L"%s", text); }
int WritePlainLineA(const char* text) { return PlainLineA("%s", text); }

}  // namespace debuglog

int orvaDbgVLog(const wchar_t* format, va_list args) {
  using namespace debuglog;
  if (!format) return 0;
  wchar_t line[kLineChars];
  std::size_t length = State().rawLines ? 0 : PutWidePrefix(line, kLineChars);
  // The message is cut so that its CR LF always fits: a cut line never runs into the next.
  std::size_t room = kLineChars - 2 - length;
  length += FormattedLength(_vsnwprintf(line + length, room, format, args), room);
  if (length > 0 && line[length - 1] == L'\\') {
    line[--length] = L'\0';
  } else {
    line[length++] = L'\r';
    line[length++] = L'\n';
    line[length] = L'\0';
  }
  return WriteWideLine(line, length);
}

int orvaDbgVLogA(const char* format, va_list args) {
  using namespace debuglog;
  if (!format) return 0;
  char text[kNarrowTextBytes + 1];  // one more for a line feed that becomes CR LF
  std::size_t textLength = FormatNarrow(text, kNarrowTextBytes, format, args);
  if (textLength > 1 && text[textLength - 1] == '\\') return WriteNarrowContinuation(text, textLength);

  char line[kNarrowLineBytes + 3];
  std::size_t length = State().rawLines ? 0 : PutNarrowPrefix(line, sizeof line);
  std::size_t room = kNarrowLineBytes > length ? kNarrowLineBytes - length : 0;
  std::size_t taken = winbase::CompleteUtf8Length(std::string_view(text, std::min(textLength, room)));
  std::memcpy(line + length, text, taken);
  length += taken;
  line[length++] = '\r';
  line[length++] = '\n';
  line[length] = '\0';
  return WriteNarrowLine(line, length);
}

int orvaDbgLog(DWORD categoryMask, DWORD level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = debuglog::VLogChecked(categoryMask, level, format, args);
  va_end(args);
  return result;
}

int orvaDbgLogV(DWORD categoryMask, DWORD level, const wchar_t* format, va_list args) {
  return debuglog::VLogChecked(categoryMask, level, format, args);
}

int orvaDbgLogTrace(DWORD level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = debuglog::VLogChecked(TRACE, level, format, args);
  va_end(args);
  return result;
}

int orvaDbgLogA(DWORD categoryMask, DWORD level, const char* format, ...) {
  if (!orvaDbgCheckModuleLevel(categoryMask, level)) return 0;
  va_list args;
  va_start(args, format);
  int result = orvaDbgVLogA(format, args);
  va_end(args);
  return result;
}

int orvaDbgLogDirectA(DWORD categoryMask, DWORD level, const char* format, ...) {
  using namespace debuglog;
  if (!format || !orvaDbgCheckModuleLevel(categoryMask, level)) return 0;
  char line[kDirectLineBytes + 3];
  std::size_t length = PutNarrowPrefix(line, kDirectLineBytes + 1);
  va_list args;
  va_start(args, format);
  length += FormatNarrow(line + length, kDirectLineBytes + 1 - length, format, args);
  va_end(args);
  line[length++] = '\r';
  line[length++] = '\n';
  line[length] = '\0';
  return WriteNarrowLine(line, length);
}

int orvaDbgOutString(const wchar_t* text) {
  return text ? debuglog::WriteWideLine(text, std::wcslen(text)) : 0;
}

int orvaDbgOutStringA(const char* text) {
  return text ? debuglog::WriteNarrowLine(text, std::strlen(text)) : 0;
}
