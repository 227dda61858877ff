// The property frame on a real screen: typing into the toy page enables
// Apply, Apply applies and disables it again, OK closes the frame.
#include <gtest/gtest.h>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/cocreate.h"
#include "native_session.h"
#include "support/toy_page.h"
#include "ui/property_frame.h"
#include "ui_wx/wx_ui.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/app.h>

namespace {

using ui_wx_test::ClickAt;
using ui_wx_test::NativeSession;
using ui_wx_test::PumpUntil;
using ui_wx_test::ScreenCentre;

// Serves as the EnumWindows callback: TRUE moves on to the next window and FALSE stops, so the
// first window with this caption is the one stored. With no match the caller's handle keeps its
// old value, which lets the test poll again.
BOOL FindFrame(HWND window, LPARAM found) {
  wchar_t caption[64];
  GetWindowTextW(window, caption, 64);
  if (std::wstring(caption) != L"Toy Properties") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

class NativePropertyFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NativeSession()) GTEST_SKIP() << "no X display could be started";
    CoInitialize(nullptr);
    // The call record outlives a single test, so it is emptied before a page can add to it.
    ui_test::ToyPageCalls() = {};
    com::RegisterBuiltinClasses(ui_test::kToyPageClass);
  }
  void TearDown() override {
    com::RemoveBuiltinClasses(ui_test::kToyPageClass);
    CoUninitialize();
  }
};

TEST_F(NativePropertyFrameTest, TypingEnablesApply) {
  bool enabledBefore = true, enabledAfterTyping = false, enabledAfterApply = true;
  // Queued before OleCreatePropertyFrame, which returns only once the frame is closed. The steps
  // therefore run inside the frame's own loop, and the locals captured by reference are still
  // alive then.
  wxTheApp->CallAfter([&] {
    HWND frame = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      EnumWindows(&FindFrame, reinterpret_cast<LPARAM>(&frame));
      return frame && ui_wx::NativeWidgetOf(frame) && ui_wx::NativeWidgetOf(frame)->IsShownOnScreen();
    }));
    wxWindow* apply = ui_wx::NativeWidgetOf(GetDlgItem(frame, kFrameApplyId));
    HWND page = winbase::ChildWindows(frame).back();
    wxWindow* edit = ui_wx::NativeWidgetOf(GetDlgItem(page, ui_test::kToyPageEdit));
    ASSERT_TRUE(apply && edit);
    enabledBefore = apply->IsEnabled();
    ClickAt(ScreenCentre(edit));
    // The click is handled asynchronously and typed keys go to the focused control, so typing has
    // to wait for the focus.
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(page, ui_test::kToyPageEdit); }));
    NativeSession()->Xdotool("type x");
    enabledAfterTyping = PumpUntil([&] { return apply->IsEnabled(); });
    ClickAt(ScreenCentre(apply));
    ASSERT_TRUE(PumpUntil([&] { return !apply->IsEnabled(); }));
    enabledAfterApply = apply->IsEnabled();
    ClickAt(ScreenCentre(ui_wx::NativeWidgetOf(GetDlgItem(frame, IDOK))));
  });
  IUnknown* object = static_cast<IUnknown*>(nullptr);
  // The object lives on the stack, so its reference counts are constants and Release frees
  // nothing.
  struct Object final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } target;
  object = &target;
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, L"Toy", 1, &object, 1, &ui_test::CLSID_ToyPage, 0, 0, nullptr),
            S_OK);
  EXPECT_FALSE(enabledBefore);
  EXPECT_TRUE(enabledAfterTyping);
  EXPECT_FALSE(enabledAfterApply);
  // One typed letter records a single "dirty" before Apply, and OK adds no second Apply because
  // nothing changed in between.
  EXPECT_EQ(ui_test::ToyPageCalls().calls,
            (std::vector<std::string>{"Connect", "Activate", "dirty", "Apply", "Deactivate", "Disconnect"}));
}

}  // namespace
