// Questions to the user headless (message boxes, choosers, popup menus),
// registered messages and the shell's launcher.
#include "ui/common_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "ui/headless.h"
#include "ui/menus.h"
#include "ui/shell.h"

namespace {

// Runs message boxes, choosers, popup menus and the shell launcher without a display: a test
// queues the user's answers, calls the API as a program would, then checks the return value and
// the records of what was shown. The front end is a single shared instance, so the fixture clears
// it before and after each test and no leftover answer or record reaches the next. The last two
// tests queue nothing: one compares message numbers, the other points an environment variable at a
// small script and reads back what that script was given.
class CommonDialogsTest : public testing::Test {
 protected:
  void SetUp() override { headless().ClearScript(); }
  void TearDown() override { headless().ClearScript(); }
  static ui::HeadlessFrontEnd& headless() { return ui::HeadlessFrontEnd::Instance(); }
};

TEST_F(CommonDialogsTest, MessageBoxWithoutAnAnswerTakesItsDefaultButton) {
  struct Case {
    UINT type;
    const wchar_t* buttons;
    int answer;
  };
  // The MB_DEFBUTTON flag picks the answer by position, the first button without one: MB_YESNO |
  // MB_DEFBUTTON2 gives No, the second of its two.
  const Case cases[] = {{MB_OK, L"OK", IDOK},
                        {MB_OKCANCEL | MB_ICONQUESTION, L"OK Cancel", IDOK},
                        {MB_YESNO | MB_DEFBUTTON2, L"Yes No", IDNO},
                        {MB_YESNOCANCEL | MB_DEFBUTTON3, L"Yes No Cancel", IDCANCEL},
                        {MB_RETRYCANCEL, L"Retry Cancel", IDRETRY}};
  for (const Case& c : cases) {
    // Clears the records as well as the answers. They add up from call to call, so without this
    // the second case would find two and fail the size check.
    headless().ClearScript();
    EXPECT_EQ(MessageBoxW(nullptr, L"Stop the broadcast?", L"castdesk", c.type), c.answer);
    const auto records = headless().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].buttons, c.buttons);
    EXPECT_EQ(records[0].title, L"castdesk");
    EXPECT_EQ(records[0].text, L"Stop the broadcast?");
  }
}

TEST_F(CommonDialogsTest, ScriptedAnswersComeInOrder) {
  headless().ScriptAnswer(IDNO);
  headless().ScriptAnswer(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"a", L"t", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, L"b", L"t", MB_YESNO), IDYES);
  // No chooser answer is queued yet, so this one counts as cancelled and returns an empty path
  // although a file name was passed in.
  EXPECT_EQ(ui::ChooseFile(nullptr, false, L"Open profile", L"Profiles|*.xml", L"/tmp/a.xml"), L"");  // cancelled
  ui::ChooserAnswer file;
  file.ok = true;
  file.path = L"/tmp/b.xml";
  headless().ScriptChooser(file);
  EXPECT_EQ(ui::ChooseFile(nullptr, true, L"Save profile", L"Profiles|*.xml", L""), L"/tmp/b.xml");
  // Starts at a colour other than the scripted one, so the check after the call proves that the
  // chooser wrote the variable.
  COLORREF colour = RGB(1, 2, 3);
  ui::ChooserAnswer red;
  red.ok = true;
  red.colour = RGB(255, 0, 0);
  headless().ScriptChooser(red);
  EXPECT_TRUE(ui::ChooseColour(nullptr, &colour));
  EXPECT_EQ(colour, RGB(255, 0, 0));
  const auto records = headless().Records();
  // Two message boxes and three choosers; the cancelled one is recorded too, which is why it sits
  // at index 2.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2].kind, L"open file");
  EXPECT_EQ(records[2].title, L"Open profile");
  EXPECT_EQ(records[3].kind, L"save file");
  EXPECT_EQ(records[4].kind, L"colour");
}

TEST_F(CommonDialogsTest, PopupMenuShowsItsEntriesAndRefusesADisabledChoice) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, L"Preview");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, L"Broadcast");
  CheckMenuItem(menu, 10, MF_CHECKED);
  SetMenuDefaultItem(menu, 10, FALSE);
  // The first answer names the greyed entry. That call uses it up and returns 0, nothing chosen,
  // which leaves 10 for the second call.
  headless().ScriptAnswer(11);
  headless().ScriptAnswer(10);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 5, 5, 0, nullptr, nullptr), 0);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 5, 5, 0, nullptr, nullptr), 10);
  const auto records = headless().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, L"Preview [checked] [default]\n-\nBroadcast [disabled]\n");
  DestroyMenu(menu);
}

TEST_F(CommonDialogsTest, RegisteredMessagesAreOneNumberPerName) {
  // Win32 hands out registered messages from 0xC000 up. Names match regardless of case, and an
  // empty name gets 0, the failure value.
  const UINT first = RegisterWindowMessageW(L"OrvaTaskbarCreated");
  EXPECT_GE(first, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(L"orvataskbarcreated"), first);
  EXPECT_NE(RegisterWindowMessageW(L"OrvaOther"), first);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

// The launcher gets the target as one argument: nothing in it is run.
TEST_F(CommonDialogsTest, ShellExecuteHandsTheTargetOverAsOneArgument) {
  orvatest::TempDir dir("shell");
  const auto script = dir / "launcher.sh";
  const auto seen = dir / "seen";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    // Writes the argument count and the first argument to a temporary name and then renames it, so
    // the waiting test can't read a half-written file.
    std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" > '%s.tmp' && mv '%s.tmp' '%s'\n", seen.c_str(),
                 seen.c_str(), seen.c_str());
    std::fclose(f);
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("ORVA_SHELL_OPEN", script.c_str(), 1);
  const auto marker = dir / "F";
  // A shell given this text as a command line would split it at the semicolon and create the
  // marker file.
  const std::wstring target = L"https://x/?a;touch " + marker.wstring();
  // ShellExecute reports success as a value above 32; the SE_ERR codes below are all smaller.
  EXPECT_GT(reinterpret_cast<intptr_t>(
                ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, dir.path().wstring().c_str(), SW_SHOW)),
            32);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return std::filesystem::exists(seen); }));
  EXPECT_EQ(orvatest::ReadFileText(seen), "1\nhttps://x/?a;touch " + marker.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Refused before anything runs: an option-like target, no target, an unknown verb.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", L"--help", nullptr, nullptr, SW_SHOW)),
            SE_ERR_ACCESSDENIED);
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, nullptr, L"", nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"print", L"a.txt", nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
  setenv("ORVA_SHELL_OPEN", (dir / "missing").c_str(), 1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", L"https://x/", nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
  // The variable belongs to the whole process, so later tests would inherit the missing launcher.
  unsetenv("ORVA_SHELL_OPEN");
}

}  // namespace
