// Dialogs from templates, run headless: the gallery script, sizes in dialog
// units, controls by id, the dialog keys, failures in handlers, and modal
// loops that serve other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/control_gallery.h"
#include "support/gallery_driver.h"
#include "support/posting_worker.h"
#include "support/wait_until.h"
#include "ui/common_dialogs.h"
#include "ui/headless.h"
#include "ui/input.h"

namespace {

using ui_test::GalleryDialog;

// Opens the control gallery dialog headless, drives it with input or Win32 calls, and compares its
// notification log, the state of its controls or the front end's records with the expected
// behaviour. Tests of the modal loop call DoModal and do their work from onShown, which runs once
// the loop's dialog is up; the others call Create and act on the window directly. The front end's
// script and records are shared by the whole process, so the fixture clears them around each test.
class DialogTest : public testing::Test {
 protected:
  void SetUp() override { ui::HeadlessFrontEnd::Instance().ClearScript(); }
  void TearDown() override { ui::HeadlessFrontEnd::Instance().ClearScript(); }
};

TEST_F(DialogTest, GalleryScriptGivesTheNotificationLog) {
  GalleryDialog dialog;
  // The steps have to run from here because DoModal doesn't return until the dialog is ended; the
  // script must therefore finish by closing it with OK.
  dialog.onShown = [](GalleryDialog& d) {
    for (const ui_test::ScriptStep& step : ui_test::GalleryScript()) ui_test::PlayStepHeadless(d.m_hWnd, step);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.LogWithoutFocus(), ui_test::ExpectedScriptLog());
}

TEST_F(DialogTest, SizesFollowTheDialogUnitsOfTheFont) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  const ui::DialogBaseUnits base = ui::BaseUnitsFor(L"MS Shell Dlg", 8);
  // 343 / 52 is about 6.6 and rounds to 7. Cutting it down to 6 would make the dialog narrower and
  // break the width below.
  EXPECT_EQ(base.x, 7);  // DejaVu Sans 8 pt: 343 pixels over the 52 letters, 13 high
  EXPECT_EQ(base.y, 13);
  RECT client{};
  GetClientRect(dialog.m_hWnd, &client);
  EXPECT_EQ(client.right, 1013);  // 579 * 7 / 4 = 1013.25, rounded as MulDiv does
  EXPECT_EQ(client.bottom, 609);  // 375 * 13 / 8 = 609.375
  RECT item{};
  GetWindowRect(dialog.GetDlgItem(IDOK), &item);
  // The OK button's place in dialog units. Its left edge maps to 460 * 7 / 4 = 805 pixels and its
  // height of 16 units to 16 * 13 / 8 = 26. The window's rectangle is in screen coordinates and
  // this one in client coordinates, so the left edges agree only while the dialog's client area
  // starts at screen x 0.
  RECT expected{460, 350, 510, 366};
  MapDialogRect(dialog.m_hWnd, &expected);
  EXPECT_EQ(item.left, expected.left);
  EXPECT_EQ(item.bottom - item.top, expected.bottom - expected.top);
}

TEST_F(DialogTest, ControlsAnswerById) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  HWND d = dialog.m_hWnd;
  wchar_t text[16];
  // The result counts characters without the terminating null.
  EXPECT_EQ(GetDlgItemTextW(d, ui_test::kReadOnly, text, 16), 5u);
  EXPECT_STREQ(text, L"fixed");
  EXPECT_EQ(GetDlgItemTextW(d, 4242, text, 16), 0u);  // no such item
  EXPECT_EQ(GetDlgItem(d, 4242), nullptr);
  EXPECT_EQ(IsDlgButtonChecked(d, ui_test::kRadioA), BST_CHECKED);
  // Checks the last id given and unchecks the others in the range from the first to the second.
  CheckRadioButton(d, ui_test::kRadioA, ui_test::kRadioB, ui_test::kRadioB);
  EXPECT_EQ(IsDlgButtonChecked(d, ui_test::kRadioA), BST_UNCHECKED);
  // The sorted combo box keeps its entries in order, finds them in any case.
  EXPECT_EQ(SendDlgItemMessageW(d, ui_test::kChoiceList, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, L"High");
  // A start index of -1 searches from the first entry.
  EXPECT_EQ(SendDlgItemMessageW(d, ui_test::kChoiceList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(L"medium")),
            2);
  // An index past the end doesn't just fail: it also clears the selection, as the next check
  // shows.
  EXPECT_EQ(SendDlgItemMessageW(d, ui_test::kChoiceList, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(d, ui_test::kChoiceList, CB_GETCURSEL, 0, 0), -1);
  EnableWindow(dialog.GetDlgItem(ui_test::kPushButton), FALSE);
  EXPECT_FALSE(IsWindowEnabled(dialog.GetDlgItem(ui_test::kPushButton)));
  EXPECT_FALSE(ui::GetControlState(dialog.GetDlgItem(ui_test::kPushButton)).enabled);
}

// Fonts, tooltips and the colours a dialog answers through WM_CTLCOLOR*.
TEST_F(DialogTest, ControlsKeepTheirLook) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  const ui::ControlState link = ui::GetControlState(dialog.GetDlgItem(ui_test::kLink));
  ui::FontInfo font;
  ASSERT_TRUE(ui::DescribeFont(link.font, &font));
  EXPECT_TRUE(font.bold);
  EXPECT_TRUE(font.underline);
  EXPECT_FALSE(font.italic);
  // 11 * 72 / 96 = 8.25 points, reported as 8.
  EXPECT_EQ(font.pointSize, 8);  // 11 pixels at 96 dpi
  EXPECT_EQ(link.tooltip, ui_test::kLinkTooltip);
  const ui::ControlColours colours = ui::AskControlColours(dialog.GetDlgItem(ui_test::kLink));
  EXPECT_TRUE(colours.custom);
  EXPECT_EQ(colours.text, ui_test::kLinkText);
  EXPECT_EQ(colours.background, ui_test::kLinkBackground);
  EXPECT_FALSE(ui::AskControlColours(dialog.GetDlgItem(ui_test::kEdit)).custom);  // left alone
  EXPECT_TRUE(ui::GetControlState(dialog.GetDlgItem(ui_test::kEdit)).tooltip.empty());
}

TEST_F(DialogTest, DlgItemIntReadsOnlyWholeNumbersInRange) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  struct Case {
    const wchar_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // A signed -5 comes back as its UINT bit pattern, 4294967291. 4294967296 is one more than a UINT
  // holds and 2147483648 one more than a signed int holds. Failures return 0, so only the
  // translated flag tells them from a real 0.
  const Case cases[] = {{L"42", FALSE, TRUE, 42},       {L"-5", TRUE, TRUE, static_cast<UINT>(-5)},
                        {L"-5", FALSE, FALSE, 0},       {L"12x", FALSE, FALSE, 0},
                        {L"", FALSE, FALSE, 0},         {L"4294967296", FALSE, FALSE, 0},
                        {L"2147483648", TRUE, FALSE, 0}};
  for (const Case& c : cases) {
    SetDlgItemTextW(dialog.m_hWnd, ui_test::kEdit, c.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the comparison.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dialog.m_hWnd, ui_test::kEdit, &translated, c.isSigned), c.value) << c.text;
    EXPECT_EQ(translated, c.translated) << c.text;
  }
}

TEST_F(DialogTest, DialogKeys) {
  struct Case {
    const char* name;
    int focusId;
    WORD key;
    bool alt;
    std::vector<std::string> log;
  };
  // The logged numbers are control ids: 1 is IDOK, 2 is IDCANCEL. Escape and Close in the system
  // menu both end as a click on Cancel, and 46 is the code of VK_DELETE.
  const Case cases[] = {
      {"Escape cancels", ui_test::kEdit, VK_ESCAPE, false, {"2 BN_CLICKED", "end IDCANCEL"}},
      {"Enter on a push button presses it", ui_test::kPushButton, VK_RETURN, false, {"1010 BN_CLICKED"}},
      {"Enter in a list is the default button", ui_test::kList, VK_RETURN, false, {"1 BN_CLICKED", "end IDOK"}},
      {"Space toggles a check box", ui_test::kCheckBox, VK_SPACE, false, {"1011 BN_CLICKED"}},
      {"F5 is the accelerator", ui_test::kList, VK_F5, false, {"accelerator 2001"}},
      {"another key reaches the list", ui_test::kList, VK_DELETE, false, {"1040 LVN_KEYDOWN 46"}},
      {"Alt+Space opens the system menu", ui_test::kEdit, VK_SPACE, true, {"2 BN_CLICKED", "end IDCANCEL"}},
  };
  for (const Case& c : cases) {
    // Only the Alt+Space case opens a menu and uses this answer; the ClearScript at the end of the
    // loop drops it for the rest.
    ui::HeadlessFrontEnd::Instance().ScriptAnswer(static_cast<int>(SC_CLOSE));  // the system menu's choice
    GalleryDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND focus = dialog.GetDlgItem(c.focusId);
    ui::input::Focus(focus);
    // Comes after the focus is set, so that the log holds only what the key causes.
    dialog.ClearLog();
    ui::input::Key(focus, c.key, false, false, c.alt);
    // Handles what the key left in the message queue before the log is read.
    ui::PumpWaitingMessages();
    EXPECT_EQ(dialog.LogWithoutFocus(), c.log) << c.name;
    ui::HeadlessFrontEnd::Instance().ClearScript();
  }
}

TEST_F(DialogTest, DisabledDefaultButtonIgnoresEnter) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EnableWindow(dialog.GetDlgItem(IDOK), FALSE);
  dialog.ClearLog();
  // Enter in an edit control would normally press the default button and end the dialog; with OK
  // disabled, neither a click nor an end may be logged.
  ui::input::Key(dialog.GetDlgItem(ui_test::kEdit), VK_RETURN);
  ui::PumpWaitingMessages();
  EXPECT_TRUE(dialog.LogWithoutFocus().empty());
}

// A control disabled or hidden while it has the focus passes it to the next tab stop that can take it.
TEST_F(DialogTest, TheFocusedControlGoneUnusablePassesTheFocusOn) {
  struct Case {
    const char* name;
    int disabledBefore;  // 0: none
    int focusId;
    int changedId;
    bool hide;  // else disabled
    int expectedId;
  };
  // In the fourth case the password field is already disabled when the edit control goes, so the
  // search skips it and stops at the check box. The last case checks that the focus stays put when
  // the control that changes isn't the one holding it.
  const Case cases[] = {
      {"a disabled button, past a control without a tab stop", 0, ui_test::kPushButton, ui_test::kPushButton, false,
       ui_test::kChoiceList},
      {"a hidden button", 0, ui_test::kPushButton, ui_test::kPushButton, true, ui_test::kChoiceList},
      {"the last tab stop wraps around", 0, IDCANCEL, IDCANCEL, false, ui_test::kEdit},
      {"past a disabled tab stop", ui_test::kPassword, ui_test::kEdit, ui_test::kEdit, false, ui_test::kCheckBox},
      {"another control's change leaves it", 0, ui_test::kEdit, ui_test::kPushButton, false, ui_test::kEdit},
  };
  for (const Case& c : cases) {
    GalleryDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Happens before the focus is set, so only the later change can move it.
    if (c.disabledBefore) EnableWindow(dialog.GetDlgItem(c.disabledBefore), FALSE);
    ui::input::Focus(dialog.GetDlgItem(c.focusId));
    HWND changed = dialog.GetDlgItem(c.changedId);
    if (c.hide) {
      ShowWindow(changed, SW_HIDE);
    } else {
      EnableWindow(changed, FALSE);
    }
    // No messages are pumped in between: the focus has to move within the ShowWindow or
    // EnableWindow call itself.
    EXPECT_EQ(GetFocus(), dialog.GetDlgItem(c.expectedId)) << c.name;
  }
}

TEST_F(DialogTest, RightClickOnTheDialogShowsTheSystemMenu) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // No answer is queued, so the menu is shown and recorded but nothing is chosen, and the dialog
  // stays open.
  ui::input::RightClick(dialog.m_hWnd, POINT{20, 20});
  const auto records = ui::HeadlessFrontEnd::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, L"popup");
  EXPECT_EQ(records[0].text, L"Move\n-\nClose [default]\n");
  EXPECT_TRUE(IsWindow(dialog.m_hWnd));  // nothing chosen
}

class ThrowingDialog : public ui::Dialog {
 public:
  ThrowingDialog() : ui::Dialog(ui_test::GalleryTemplate()) {}

 protected:
  // Throws for the push button alone; other commands go to the base class and keep their usual
  // effect.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == ui_test::kPushButton) throw std::runtime_error("The sink refused the settings.");
    return ui::Dialog::OnCommand(wParam, lParam);
  }
};

TEST_F(DialogTest, ExceptionInAHandlerIsReportedAndTheDialogLivesOn) {
  ThrowingDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // The exception must not come out of this call. It turns into a message box, which takes its
  // default button as no answer is queued, and the window survives.
  ui::input::Click(dialog.GetDlgItem(ui_test::kPushButton));
  const auto records = ui::HeadlessFrontEnd::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, L"message box");
  EXPECT_EQ(records[0].text, L"The sink refused the settings.");
  EXPECT_EQ(records[0].buttons, L"OK");
  EXPECT_TRUE(IsWindow(dialog.m_hWnd));
}

// A worker posting every 10 ms to a window of the UI thread is served while
// that thread sits in a modal loop nested in another one.
TEST_F(DialogTest, NestedModalLoopServesAWorkersPosts) {
  ui_test::PostingWorker worker;
  GalleryDialog outer;
  GalleryDialog inner;
  inner.onShown = [&](GalleryDialog& d) { worker.EndWhenServed(d, 20); };
  // The inner loop runs inside the outer dialog's handler, so the outer dialog can end only after
  // the inner one has been served its 20 posts and closed.
  outer.onShown = [&](GalleryDialog& d) {
    inner.DoModal(d.m_hWnd);
    d.EndDialog(IDOK);
  };
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_GE(worker.Served(), 20);
}

// A worker changes a label while the UI thread runs a modal loop: each change
// is a send to the UI thread, so neither deadlocks nor races.
TEST_F(DialogTest, WorkerSetsALabelDuringAModalLoop) {
  GalleryDialog dialog;
  // Declared outside the handler so that the thread outlives it and can be joined after the loop.
  std::thread worker;
  dialog.onShown = [&](GalleryDialog& d) {
    HWND window = d.m_hWnd;
    // Captures the handle by value, because the local variable is gone once the handler returns
    // while the thread still runs.
    worker = std::thread([window] {
      for (int i = 0; i <= 200; ++i) SetDlgItemTextW(window, ui_test::kLink, std::to_wstring(i).c_str());
      // Follows the last of the 201 label changes, so the loop that answers those sends isn't
      // ended before they are done.
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Joining inside onShown would deadlock: the UI thread would wait for a worker whose sends only
  // that thread can answer.
  worker.join();
  const ui::ControlState label = ui::GetControlState(GetDlgItem(dialog.m_hWnd, ui_test::kLink));
  EXPECT_TRUE(label.text.empty() || label.text == L"200");  // the dialog is gone once DoModal returned
}

TEST_F(DialogTest, SendToADialogThatWentAwayAnswersZero) {
  HWND item = nullptr;
  {
    GalleryDialog dialog;
    ASSERT_TRUE(dialog.Create());
    item = dialog.GetDlgItem(ui_test::kChoiceList);
  }
  // Differs from both the expected 0 and CB_ERR, which is -1, so an answer that was never written
  // can't pass.
  LRESULT answer = -2;
  // Sends from another thread, where the call must return rather than wait for a window that no
  // longer exists.
  std::thread([&] { answer = SendMessageW(item, CB_GETCOUNT, 0, 0); }).join();
  EXPECT_EQ(answer, 0);
}

}  // namespace
