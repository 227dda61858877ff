// The debug log's module-wide state, the level test, and the setters and
// queries over the state.
#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "common/debuglog_testing.h"

namespace debuglog {
namespace {

// Never destroyed: modules log from static destructors and detached threads.
LogState*& StatePointer() {
  // Created on the first call. The function returns a reference to the pointer itself so that
  // ResetForTesting can put a new state in its place.
  static LogState* state = new LogState;
  return state;
}

std::size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"/\\"); }

// Copies text cut to count - 1 characters and terminates it; returns the length copied.
std::size_t CopyTerminated(std::wstring_view text, wchar_t* buffer, std::size_t count) {
  // Without room for even a terminator nothing is written; this also keeps count - 1 from wrapping
  // around below. For example, "abcdef" with a count of 4 leaves "abc" and returns 3.
  if (!buffer || count == 0) return 0;
  std::size_t length = std::min(text.size(), count - 1);
  std::wmemcpy(buffer, text.data(), length);
  buffer[length] = L'\0';
  return length;
}

}  // namespace

LogState& State() { return *StatePointer(); }

void ResetForTesting() {
  // Must come before the delete, because ReplaceOutput finds the handle to close, and who owns it,
  // in the old state.
  ReplaceOutput(INVALID_HANDLE_VALUE, false);
  delete StatePointer();
  StatePointer() = new LogState;
}

bool IsOpenHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The result is a view into `path` and must not outlive it. A path that ends in a separator gives
// an empty name.
std::wstring_view FileNamePart(std::wstring_view path) {
  std::size_t separator = LastSeparator(path);
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::wstring_view DirectoryPart(std::wstring_view path) {
  std::size_t separator = LastSeparator(path);
  return separator == std::wstring_view::npos ? std::wstring_view() : path.substr(0, separator);
}

void SetHostLevels(DWORD level) { orvaDbgSetLevels(TRACE | ERROR | CUSTOM1, level); }

}  // namespace debuglog

using debuglog::State;

// One category of the mask with a sufficient level is enough: with TRACE at 1 and ERROR at 3, a
// mask of both passes at level 2. Level 0 passes whatever the category levels are, but still needs
// logging enabled and one of the low eight mask bits set.
bool orvaDbgCheckModuleLevel(DWORD categoryMask, DWORD level) {
  if ((categoryMask & 0xFF) == 0) return false;
  debuglog::LogState& state = State();
  if (!state.loggingEnabled.load(std::memory_order_relaxed)) return false;
  if (level == 0) return true;
  for (int i = 0; i < debuglog::kCategoryCount; ++i) {
    if ((categoryMask & (1u << i)) && state.levels[i].load(std::memory_order_relaxed) >= level) return true;
  }
  return false;
}

// Categories outside the mask keep their level, and bits above the eighth are ignored.
void orvaDbgSetLevels(DWORD categoryMask, DWORD level) {
  for (int i = 0; i < debuglog::kCategoryCount; ++i) {
    if (categoryMask & (1u << i)) State().levels[i] = level;
  }
}

void orvaDbgSetTimeout(DWORD milliseconds) { State().timeout = milliseconds; }
// Only the pointer is kept, so the lock must outlive every write that may enter it; null makes
// later writes go without a lock.
void orvaDbgSetLogLock(COwnedLock* lock) { State().externalLock = lock; }
void orvaDbgSetLoggingEnabled(bool on) { State().loggingEnabled = on; }
void orvaDbgSetRawMode(bool on) { State().rawLines = on; }
void orvaDbgSetRawLogHandle(HANDLE handle) { State().output = handle; }
HANDLE orvaDbgGetLogHandle() { return State().output; }
bool orvaDbgIsLogOpen() { return debuglog::IsOpenHandle(State().output); }

// Copies under `textLock`, since a switch of target may replace the string meanwhile. The text is
// the target as it was named, so it can also be "Console".
void orvaDbgGetLogFileName(wchar_t* buffer, std::size_t count) {
  debuglog::LogState& state = State();
  std::lock_guard<std::mutex> guard(state.textLock);
  debuglog::CopyTerminated(state.targetName, buffer, count);
}

void orvaDbgGetLogDirectory(wchar_t* buffer, std::size_t count) {
  debuglog::LogState& state = State();
  std::lock_guard<std::mutex> guard(state.textLock);
  debuglog::CopyTerminated(debuglog::DirectoryPart(state.targetName), buffer, count);
}

// A null path counts as one without a directory: the buffer gets an empty string and the result is
// 0. "C:\logs\app.log" gives "C:\logs" and 7, the length without the terminator.
int orvaDbgGetPathDirectory(const wchar_t* path, wchar_t* buffer, std::size_t count) {
  std::wstring_view directory = path ? debuglog::DirectoryPart(path) : std::wstring_view();
  return static_cast<int>(debuglog::CopyTerminated(directory, buffer, count));
}
