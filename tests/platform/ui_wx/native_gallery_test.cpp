// The gallery dialog on a real screen: its size in pixels and its link's look, and the same
// script the headless test plays, typed and clicked by xdotool, giving the
// same notification log; a worker's posts served in a nested modal loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "native_session.h"
#include "support/control_gallery.h"
#include "support/posting_worker.h"
#include "ui/image_list.h"
#include "ui_wx/wx_ui.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

namespace {

using ui_test::GalleryDialog;
using ui_wx_test::ClickAt;
using ui_wx_test::NativeSession;
using ui_wx_test::PumpUntil;
using ui_wx_test::ScreenCentre;

wxWindow* Widget(HWND dialog, int id) { return ui_wx::NativeWidgetOf(GetDlgItem(dialog, id)); }

// Plays one step with real input and waits until the dialog has logged what it brings.
void PlayNatively(GalleryDialog& dialog, const ui_test::ScriptStep& step, size_t logged) {
  orvatest::XvfbDisplay& display = *NativeSession();
  HWND d = dialog.m_hWnd;
  wxWindow* widget = Widget(d, step.id);
  ASSERT_TRUE(widget) << step.id;
  switch (step.kind) {
    case ui_test::ScriptStep::kType:
      ClickAt(ScreenCentre(widget));
      ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(d, step.id); }));
      display.Xdotool("type --delay 20 '" + std::string(step.text.begin(), step.text.end()) + "'");
      break;
    case ui_test::ScriptStep::kClick: ClickAt(ScreenCentre(widget)); break;
    case ui_test::ScriptStep::kChoose: {
      // The focused combo box steps through its entries with the arrow keys, without its popup.
      const int current = static_cast<int>(SendDlgItemMessageW(d, step.id, CB_GETCURSEL, 0, 0));
      ASSERT_EQ(step.index, current + 1) << "the script chooses the next entry";
      widget->SetFocus();
      ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == widget; })) << "native focus";
      display.Xdotool("key Down");
      break;
    }
    case ui_test::ScriptStep::kClickListItem: {
      auto* list = static_cast<wxListCtrl*>(widget);
      wxRect item;
      ASSERT_TRUE(list->GetItemRect(step.index, item));
      const wxPoint origin = list->GetScreenPosition();
      ClickAt(wxPoint(origin.x + item.x + 8, origin.y + item.y + item.height / 2));
      break;
    }
    case ui_test::ScriptStep::kKey:
      if (GetFocus() != GetDlgItem(d, step.id)) {
        ClickAt(ScreenCentre(widget));
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(d, step.id); }));
      }
      display.Xdotool(step.index == VK_F5 ? "key F5" : "key Return");
      break;
  }
  // The step is done when the log holds as many lines as the expected log has for the steps so far.
  ASSERT_TRUE(PumpUntil([&] { return dialog.LogWithoutFocus().size() >= logged || ui::DialogEnded(d); }))
      << "step on " << step.id;
}

class NativeGalleryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NativeSession()) GTEST_SKIP() << "no X display could be started";
  }
};

TEST_F(NativeGalleryTest, TemplateSizeIsTheSizeOnScreen) {
  GalleryDialog dialog;
  std::string geometry;
  RECT client{};
  struct {
    bool bold = false, underlined = false;
    std::wstring tooltip;
    wxColour text;
  } link;
  dialog.onShown = [&](GalleryDialog& d) {
    wxTheApp->CallAfter([&] {
      GetClientRect(d.m_hWnd, &client);
      wxWindow* widget = Widget(d.m_hWnd, ui_test::kLink);
      link.bold = widget->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD;
      link.underlined = widget->GetFont().GetUnderlined();
      link.tooltip = widget->GetToolTipText().ToStdWstring();
      link.text = widget->GetForegroundColour();
      geometry = NativeSession()->XdotoolOutput("search --sync --name 'Control gallery' getwindowgeometry");
      d.EndDialog(IDOK);
    });
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(link.bold && link.underlined) << "the link's font";
  EXPECT_EQ(link.tooltip, ui_test::kLinkTooltip);
  EXPECT_EQ(link.text, wxColour(0, 0, 255));
  const ui::DialogBaseUnits base = ui::BaseUnitsFor(L"MS Shell Dlg", 8);
  // The measured font gives the base units the model uses without a screen.
  EXPECT_EQ(base.x, 7);
  EXPECT_EQ(base.y, 13);
  EXPECT_EQ(client.right, (579 * base.x + 2) / 4);
  EXPECT_EQ(client.bottom, (375 * base.y + 4) / 8);
  EXPECT_NE(geometry.find("Geometry: " + std::to_string(client.right) + "x" + std::to_string(client.bottom)),
            std::string::npos)
      << geometry << " base units " << base.x << " x " << base.y;
}

TEST_F(NativeGalleryTest, ScriptGivesTheSameLogAsHeadless) {
  GalleryDialog dialog;
  dialog.onShown = [&](GalleryDialog& d) {
    wxTheApp->CallAfter([&] {
      ASSERT_TRUE(PumpUntil(
          [&] { return Widget(d.m_hWnd, ui_test::kEdit) && Widget(d.m_hWnd, ui_test::kEdit)->IsShownOnScreen(); }));
      NativeSession()->Xdotool("search --sync --name 'Control gallery' windowfocus --sync");
      const std::vector<size_t> logged = {3, 4, 5, 6, 7, 9, 10, 12};
      const auto steps = ui_test::GalleryScript();
      for (size_t i = 0; i < steps.size(); ++i) {
        PlayNatively(d, steps[i], logged[i]);
        if (testing::Test::HasFatalFailure()) {
          d.EndDialog(IDCANCEL);
          return;
        }
      }
    });
  };
  dialog.DoModal();
  EXPECT_EQ(dialog.LogWithoutFocus(), ui_test::ExpectedScriptLog());
}

TEST_F(NativeGalleryTest, NestedShowModalServesAWorkersPosts) {
  ui_test::PostingWorker worker;
  GalleryDialog outer;
  GalleryDialog inner;
  inner.onShown = [&](GalleryDialog& d) { worker.EndWhenServed(d, 20); };
  outer.onShown = [&](GalleryDialog& d) {
    wxTheApp->CallAfter([&] {
      inner.DoModal(d.m_hWnd);
      d.EndDialog(IDOK);
    });
  };
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_GE(worker.Served(), 20);
}

// A modal dialog run from one of the program's own messages, as a first-show sign-in is: its
// posts are served while it runs, and once it ends the window under it takes keys again (the
// native window lost its focus while it was disabled).
TEST_F(NativeGalleryTest, TheWindowUnderAModalDialogTakesKeysAgainOnceItEnds) {
  GalleryDialog outer;
  GalleryDialog inner;
  inner.onShown = [](GalleryDialog& d) { d.EndDialog(IDCANCEL); };
  bool keyTaken = false;
  outer.onShown = [&](GalleryDialog& d) {
    EXPECT_EQ(inner.DoModal(d.m_hWnd), IDCANCEL);
    wxTheApp->CallAfter([&] {
      const auto hasAccelerator = [&] {
        const auto& log = d.Log();
        return std::find(log.begin(), log.end(), "accelerator 2001") != log.end();
      };
      NativeSession()->Xdotool("search --sync --onlyvisible --name 'Control gallery' windowfocus --sync key F5");
      keyTaken = PumpUntil(hasAccelerator);
      d.EndDialog(IDOK);
    });
  };
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_TRUE(keyTaken) << "F5 after the modal dialog ended";
}

// A control the program disables (Connect) or hides (Live) on its own click while the window stays
// enabled: the focus moves on to the next tab stop, natively too, so the window still takes keys.
TEST_F(NativeGalleryTest, KeysStillReachTheWindowOnceTheFocusedControlIsDisabledOrHidden) {
  struct Case {
    int clickedId;
    int nextId;  // the next tab stop
  };
  const Case cases[] = {{ui_test::kPushButton, ui_test::kChoiceList}, {ui_test::kCheckBox, ui_test::kRadioA}};
  GalleryDialog dialog;
  dialog.onCommand = [](GalleryDialog& d, int id) {
    if (id == ui_test::kPushButton) EnableWindow(d.GetDlgItem(id), FALSE);
    if (id == ui_test::kCheckBox) ShowWindow(d.GetDlgItem(id), SW_HIDE);
  };
  dialog.onShown = [&](GalleryDialog& d) {
    wxTheApp->CallAfter([&] {
      HWND w = d.m_hWnd;
      if (!PumpUntil([&] { return Widget(w, ui_test::kEdit) && Widget(w, ui_test::kEdit)->IsShownOnScreen(); })) {
        ADD_FAILURE() << "the gallery is not shown";
        d.EndDialog(IDCANCEL);
        return;
      }
      NativeSession()->Xdotool("search --sync --onlyvisible --name 'Control gallery' windowfocus --sync");
      size_t keysTaken = 0;
      for (const Case& c : cases) {
        wxWindow* clicked = Widget(w, c.clickedId);
        ClickAt(ScreenCentre(clicked));
        EXPECT_TRUE(PumpUntil([&] { return !clicked->IsEnabled() || !clicked->IsShown(); })) << c.clickedId;
        NativeSession()->Xdotool("key F5");
        EXPECT_TRUE(PumpUntil([&] {
          const auto& log = d.Log();
          return static_cast<size_t>(std::count(log.begin(), log.end(), "accelerator 2001")) > keysTaken;
        })) << "F5 after the click on "
            << c.clickedId;
        ++keysTaken;
        EXPECT_EQ(GetFocus(), GetDlgItem(w, c.nextId)) << c.clickedId;
        EXPECT_EQ(wxWindow::FindFocus(), Widget(w, c.nextId)) << c.clickedId;
      }
      d.EndDialog(IDOK);
    });
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// List items show their composed icons natively.
TEST_F(NativeGalleryTest, ListItemsShowTheirIcons) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  HWND list = dialog.GetDlgItem(ui_test::kList);
  HIMAGELIST small = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 0);
  HBITMAP picture = CreateCompatibleBitmap(nullptr, 4, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, picture);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT all{0, 0, 4, 4};
  FillRect(dc, &all, red);
  DeleteDC(dc);
  ASSERT_EQ(ImageList_AddMasked(small, picture, RGB(255, 0, 255)), 0);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iImage = 0;
  SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);  // the next drain shows it
  auto* native = static_cast<wxListCtrl*>(Widget(dialog.m_hWnd, ui_test::kList));
  ASSERT_TRUE(PumpUntil([&] { return native && native->GetImageList(wxIMAGE_LIST_SMALL); }));
  wxImageList* images = native->GetImageList(wxIMAGE_LIST_SMALL);
  EXPECT_EQ(images->GetImageCount(), 3);  // one composed icon per item
  const wxImage first = images->GetBitmap(0).ConvertToImage();
  EXPECT_EQ(first.GetRed(1, 1), 255);
  EXPECT_EQ(first.GetGreen(1, 1), 0);
  dialog.DestroyWindow();
  ImageList_Destroy(small);
  DeleteObject(picture);
  DeleteObject(red);
}

INT_PTR ChildProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A child dialog that goes takes its controls' widgets with it; the dialog around it lives on.
TEST_F(NativeGalleryTest, AChildDialogThatGoesTakesItsWidgets) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  ui::DialogTemplate page{L"", 100, 40, WS_CHILD | WS_VISIBLE};
  page.items = {{7001, WC_EDITW, L"inner", 5, 5, 60, 14}, {7002, WC_BUTTONW, L"Go", 5, 22, 40, 14}};
  HWND child = CreateDialogIndirectParamW(nullptr, &page, dialog.m_hWnd, &ChildProc, 0);
  ASSERT_TRUE(child);
  ASSERT_TRUE(PumpUntil([&] { return ui_wx::NativeWidgetOf(GetDlgItem(child, 7001)) != nullptr; }));
  DestroyWindow(child);
  PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return ui_wx::NativeWidgetOf(child) == nullptr; }));
  SetDlgItemTextW(dialog.m_hWnd, ui_test::kEdit, L"still here");
  PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
  EXPECT_TRUE(PumpUntil([&] {
    auto* edit = static_cast<wxTextCtrl*>(Widget(dialog.m_hWnd, ui_test::kEdit));
    return edit->GetValue() == "still here";
  }));
  dialog.DestroyWindow();
}

TEST(NoDisplayTest, AProgramNeedingWindowsSaysSoAndDoesNotStart) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ui_wx::Start("castdesk"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "castdesk: no display (DISPLAY is not set); this program needs windows\n");
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
