// The line writer: prefix, text, line end, one write.
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/debuglog/debuglog_state.h"
#include "winbase/clock.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace earlylog {
namespace {

// Bytes a buffer form of the formatter left in a buffer of `count`.
size_t Written(int result, size_t count) { return result < 0 ? count - 1 : static_cast<size_t>(result); }

// Returns the prefix length, at which the caller appends its text; raw mode gives 0, so the text
// starts the line.
size_t PutPrefix(char* line) {
  const LogState& state = State();
  if (state.rawMode) return 0;
  const int result = state.timeColumn
                         ? _snprintf(line, kLineBytes, "%s\t(%4x) %8d  ", state.shortName.c_str(), GetCurrentThreadId(),
                                     static_cast<int>(timeGetTime() - state.timeBase))
                         : _snprintf(line, kLineBytes, "%s\t(%x)  ", state.shortName.c_str(), GetCurrentThreadId());
  return Written(result, kLineBytes);
}

// Only the low eight mask bits select categories. Level 0 passes as soon as one of them is set;
// otherwise one selected category must have a level at least as high. Mask 0x3 with level 5 passes
// when levels[0] or levels[1] is 5 or more.
bool Passes(DWORD categoryMask, DWORD level) {
  if ((categoryMask & 0xFF) == 0) return false;
  if (level == 0) return true;
  for (int i = 0; i < kCategoryCount; ++i) {
    if ((categoryMask & (1u << i)) && State().levels[i] >= level) return true;
  }
  return false;
}

}  // namespace

void WriteRaw(const char* text) {
  const HANDLE output = State().output;
  DWORD written = 0;
  if (IsOpen(output)) {
    WriteFile(output, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  } else {
    OutputDebugStringA(text);
  }
}

}  // namespace earlylog

// Filters nothing: callers check the level first. The line is built on the stack and handed over
// in a single call, to the output or else the debugger.
void orvaDbgVLog(const char* format, va_list args) {
  using namespace earlylog;
  char line[kLineBytes];
  size_t length = PutPrefix(line);
  // Room for CR LF and the terminator.
  const size_t room = kLineBytes - length - 2;
  // Text that is cut counts as room - 1 bytes. After a 20-byte prefix room is 2026, so the cut
  // line ends at 2045, leaving two bytes for CR LF and the last for the terminator.
  length += Written(_vsnprintf(line + length, room, format, args), room);
  length = winbase::CompleteUtf8Length(std::string_view(line, length));
  // A trailing backslash is dropped along with the line end. The next message still gets its own
  // prefix unless raw mode is on.
  if (length > 0 && line[length - 1] == '\\') {
    --length;  // the next message continues this line
  } else {
    line[length++] = '\r';
    line[length++] = '\n';
  }
  line[length] = '\0';
  const HANDLE output = State().output;
  if (!IsOpen(output)) {
    OutputDebugStringA(line);
    return;
  }
  DWORD written = 0;
  WriteFile(output, line, static_cast<DWORD>(length), &written, nullptr);  // a failed write is lost
}

// A null format or a filtered message is dropped before any formatting is done.
void orvaDbgLog(DWORD categoryMask, DWORD level, const char* format, ...) {
  if (!format || !earlylog::Passes(categoryMask, level)) return;
  va_list args;
  va_start(args, format);
  orvaDbgVLog(format, args);
  va_end(args);
}

void orvaDbgLogTrace(DWORD level, const char* format, ...) {
  if (!format || !earlylog::Passes(TRACE, level)) return;
  va_list args;
  va_start(args, format);
  orvaDbgVLog(format, args);
  va_end(args);
}
