// Diagnostic helpers beside the debug log: assertion reports, the message box
// seam, waits bounded by the configured time-out and GUID texts.
//
// Threads: orvaDbgMessageBox runs the installed message box on a thread of its
// own and joins it; the handler pointer is atomic. No lock is taken here.
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "winbase/waitable.h"

namespace debuglog {
namespace {

constexpr int kMessageBoxCancelled = 2;  // IDCANCEL
constexpr int kGuidTextChars = 128;

std::atomic<OrvaDbgMessageBoxHandler>& MessageBoxHandler() {
  static std::atomic<OrvaDbgMessageBoxHandler> handler{nullptr};
  return handler;
}

// A process without a display cannot ask whether to continue: the report is
// logged and the program goes on, as if the answer were "Yes".
void ReportAssertion(const wchar_t* caption, const wchar_t* conditionText, const wchar_t* fileName, int line) {
  orvaDbgLog(ERROR, 0, L"%s: %s \nAt line %d of %s\nContinue? (Cancel to debug)", caption, conditionText, line,
             fileName);
}

}  // namespace
}  // namespace debuglog

void orvaDbgAssert(const wchar_t* conditionText, const wchar_t* fileName, int line) {
  debuglog::ReportAssertion(L"ASSERT Failed", conditionText, fileName, line);
}

void orvaDbgBreakPoint(const wchar_t* conditionText, const wchar_t* fileName, int line) {
  debuglog::ReportAssertion(L"Hard coded break point", conditionText, fileName, line);
}

void orvaDbgKernelAssert(const wchar_t* conditionText, const wchar_t* fileName, int line) {
  orvaDbgLog(ERROR, 0, L"Assertion FAILED (%s) at line %d in file %s", conditionText, line, fileName);
}

void orvaDbgSetMessageBoxHandler(OrvaDbgMessageBoxHandler handler) { debuglog::MessageBoxHandler() = handler; }

int orvaDbgMessageBox(HWND window, const wchar_t* text, const wchar_t* caption, UINT type) {
  OrvaDbgMessageBoxHandler handler = debuglog::MessageBoxHandler();
  if (!handler) {
    orvaDbgLog(ERROR, 0, L"orvaDbgMessageBox: %s: %s", caption, text);
    return debuglog::kMessageBoxCancelled;
  }
  int answer = debuglog::kMessageBoxCancelled;
  try {
    std::thread box([&] { answer = handler(window, text, caption, type); });
    box.join();
  } catch (const std::system_error&) {
    orvaDbgLog(ERROR, 0, L"orvaDbgMessageBox: no thread for %s: %s", caption, text);
  }
  return answer;
}

DWORD orvaDbgWaitForSingleObject(HANDLE handle) {
  DWORD result;
  do {
    result = WaitForSingleObject(handle, debuglog::State().timeout);
  } while (result == WAIT_TIMEOUT);
  return result;
}

DWORD orvaDbgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll) {
  DWORD result;
  do {
    result = WaitForMultipleObjects(count, handles, waitAll, debuglog::State().timeout);
  } while (result == WAIT_TIMEOUT);
  return result;
}

wchar_t* orvaDbgGuidToString(REFGUID guid) {
  wchar_t* text = new (std::nothrow) wchar_t[debuglog::kGuidTextChars];
  if (text) StringFromGUID2(guid, text, debuglog::kGuidTextChars);
  return text;
}
