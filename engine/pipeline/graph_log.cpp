// The engine's error lines (LogErrorA, LogErrorW).
#include <cstdarg>

#include "common/debuglog.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"

namespace engine {
namespace {

constexpr std::size_t kErrorTextLength = 259;

}  // namespace

void LogErrorA(DWORD level, const char* format, ...) {
  // The extra zeroed element keeps the text terminated when the formatter fills all 259 characters
  // and writes no terminator.
  char text[kErrorTextLength + 1] = {};
  va_list args;
  va_start(args, format);
  _vsnprintf(text, kErrorTextLength, format, args);
  va_end(args);
  // Passed as an argument, so percent signs in the finished text are not expanded again.
  orvaDbgLogA(ERROR, level, "***ERROR: %s", text);
}

void LogErrorW(DWORD level, const wchar_t* format, ...) {
  wchar_t text[kErrorTextLength + 1] = {};
  va_list args;
  va_start(args, format);
  // The limit counts wide characters, not bytes.
  _vsnwprintf(text, kErrorTextLength, format, args);
  va_end(args);
  orvaDbgLog(ERROR, level, L"***ERROR: %s", text);
}

}  // namespace engine
