/*
 * Gives a desktop test a fresh start and reads back what happened from message boxes, controls,
 * the log and the fake engine's calls. SetUp and TearDown bracket state shared by the whole
 * process: HOME, COM, the fake engine, the headless front end's script and the debug log.
 * OpenDialog belongs between the two.
 */
#include "desktop_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "com/cocreate.h"
#include "common/debuglog.h"
#include "common/debuglog_testing.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace desktoptest {

std::vector<std::wstring> MessageBoxTexts() {
  std::vector<std::wstring> texts;
  for (const ui::AskedRecord& record : ui::HeadlessFrontEnd::Instance().Records()) {
    if (record.kind == L"message box") texts.push_back(record.title + L": " + record.text);
  }
  return texts;
}

std::vector<std::wstring> ListEntries(HWND dialog, int id) {
  std::vector<std::wstring> entries;
  const LRESULT count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, i, 0);
    // The reported length leaves out the terminating null, so one more character is allotted and
    // cut off after the copy. An error answer of -1 is raised to 0 and gives an empty entry.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    entries.push_back(text);
  }
  return entries;
}

// Text beyond 511 characters is cut off, as the buffer also holds the null.
std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetWindowTextW(GetDlgItem(dialog, id), text, 512);
  return text;
}

void DesktopTest::SetUp() {
  // The program's documents (the clip list file, the sign-in logs) go to the test's own home.
  if (const char* home = std::getenv("HOME")) savedHome_ = home;
  std::filesystem::create_directories(dir_.path() / "home");
  setenv("HOME", (dir_.path() / "home").c_str(), 1);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  fakeengine::Reset();
  ASSERT_EQ(fakeengine::Register(), S_OK);
  ui::HeadlessFrontEnd::Instance().ClearScript();
  debuglog::ResetForTesting();
  orvaDbgLogToFileA((dir_.path() / "tavoran.log").c_str());
  orvaDbgSetLevels(TRACE, 9);
}

void DesktopTest::TearDown() {
  // The dialog goes before CoUninitialize, because any COM objects it holds must be released while
  // COM is still up.
  dialog_.reset();
  fakeengine::HangAudioLevel(false);
  ui::HeadlessFrontEnd::Instance().ClearScript();
  debuglog::ResetForTesting();
  CoUninitialize();
  if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
}

// The fixture owns the dialog: a further call replaces it and invalidates the reference returned
// earlier.
RecordingDialog& DesktopTest::OpenDialog(std::vector<std::wstring> arguments) {
  dialog_ = std::make_unique<RecordingDialog>(std::move(arguments));
  EXPECT_TRUE(dialog_->Create());
  ui::PumpWaitingMessages();
  return *dialog_;
}

std::string DesktopTest::Log() const {
  std::ifstream file(dir_.path() / "tavoran.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::wstring> DesktopTest::EngineCalls() const {
  std::vector<std::wstring> calls;
  for (const fakeengine::RecordedCall& call : fakeengine::Calls()) {
    // The number of polls depends on timing, so keeping them would make comparisons of the call
    // list unstable.
    if (call.id != tavoran::dispid::kGetAudioLevel) calls.push_back(call.Text());
  }
  return calls;
}

}  // namespace desktoptest
