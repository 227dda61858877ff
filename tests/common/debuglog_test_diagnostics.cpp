// Assertion reports, the message box seam, bounded waits and GUID texts.
#include <memory>
#include <string>
#include <thread>

#include "debuglog_test_fixture.h"
#include "winbase/waitable.h"

namespace debuglogtest {
namespace {

using DebugLogDiagnosticsTest = DebugLogTest;

TEST_F(DebugLogDiagnosticsTest, AssertionsAreLoggedAtErrorLevelZeroAndTheProgramGoesOn) {
  // In raw mode the message text comes out without the module and thread columns, so the whole
  // output can be compared exactly.
  orvaDbgSetRawMode(true);
  testing::internal::CaptureStderr();
  orvaDbgAssert(L"count > 0", L"sink.cpp", 12);
  orvaDbgBreakPoint(L"never here", L"pin.cpp", 34);
  orvaDbgKernelAssert(L"p != nullptr", L"queue.cpp", 56);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ASSERT Failed: count > 0 \nAt line 12 of sink.cpp\nContinue? (Cancel to debug)\r\n"
            "Hard coded break point: never here \nAt line 34 of pin.cpp\nContinue? (Cancel to debug)\r\n"
            "Assertion FAILED (p != nullptr) at line 56 in file queue.cpp\r\n");
}

TEST_F(DebugLogDiagnosticsTest, MessageBoxWithoutUserInterfaceLogsAndCancels) {
  orvaDbgSetRawMode(true);
  testing::internal::CaptureStderr();
  // The answer 2 is IDCANCEL in the Windows message box API.
  EXPECT_EQ(orvaDbgMessageBox(nullptr, L"Disk full", L"Recorder", 0), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvaDbgMessageBox: Recorder: Disk full\r\n");
}

// A global because the handler is a plain function and cannot carry a pointer to the test's own
// data.
DWORD g_boxThread = 0;

// Answers 6 (IDYES) only if text, caption and type all arrive unchanged, and -1 otherwise, so the
// one return value checks the arguments too.
int AnswerYes(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
  g_boxThread = GetCurrentThreadId();
  return std::wstring(text) == L"Continue?" && std::wstring(caption) == L"Question" && type == 0x24 ? 6 : -1;
}

TEST_F(DebugLogDiagnosticsTest, MessageBoxRunsTheInstalledBoxOnAThreadOfItsOwn) {
  orvaDbgSetMessageBoxHandler(&AnswerYes);
  EXPECT_EQ(orvaDbgMessageBox(nullptr, L"Continue?", L"Question", 0x24), 6);
  EXPECT_NE(g_boxThread, 0u);
  EXPECT_NE(g_boxThread, GetCurrentThreadId());
  orvaDbgSetMessageBoxHandler(nullptr);
}

TEST_F(DebugLogDiagnosticsTest, WaitsRepeatWhileTheyTimeOut) {
  // With a 5 ms timeout and an event set after about 60 ms, the wait has to time out and repeat
  // several times. Giving up early would return WAIT_TIMEOUT.
  orvaDbgSetTimeout(5);
  // Both are manual-reset events, so events[1] stays set after the first wait and the single wait
  // on it returns as well.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread setter([&] {
    Sleep(60);
    SetEvent(events[1]);
  });
  EXPECT_EQ(orvaDbgWaitForMultipleObjects(2, events, FALSE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(orvaDbgWaitForSingleObject(events[1]), WAIT_OBJECT_0);
  setter.join();
  // Only a timeout is repeated; a failed wait returns at once, or this call would never end.
  EXPECT_EQ(orvaDbgWaitForSingleObject(nullptr), WAIT_FAILED);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST_F(DebugLogDiagnosticsTest, GuidToStringGivesTheRegistryForm) {
  const GUID guid = {0x09325578, 0x3A7A, 0x4A68, {0x80, 0x96, 0xDA, 0xB6, 0x78, 0x75, 0x51, 0x42}};
  // The caller owns the returned array, which is released with delete[].
  std::unique_ptr<wchar_t[]> text(orvaDbgGuidToString(guid));
  ASSERT_NE(text, nullptr);
  // Fields are padded to full width, so 0x09325578 keeps its leading zero, and the first two of
  // the eight bytes form a group of their own.
  EXPECT_STREQ(text.get(), L"{09325578-3A7A-4A68-8096-DAB678755142}");
}

}  // namespace
}  // namespace debuglogtest
