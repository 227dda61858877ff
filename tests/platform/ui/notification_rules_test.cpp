// Which operations raise which notifications: a program's own changes
// (SetWindowText, CB_SETCURSEL, BM_SETCHECK, TBM_SETPOS, LVM_SETITEMSTATE)
// against a user's actions, control kind by control kind.
#include <gtest/gtest.h>

#include <functional>

#include "support/control_gallery.h"
#include "ui/input.h"

namespace {

using ui_test::GalleryDialog;

// Checks a table of rules, each run as a test of its own: a fresh gallery dialog, one operation on
// it, then the logged notifications compared in full and in order. Many of a program's own changes
// stay silent where the user's action notifies, as with CB_SETCURSEL against a choice in the combo
// box. Setting an edit control's text or a list item's state is different and notifies either way.
// The operations get only the dialog's handle and look up their controls by id.
struct Rule {
  const char* name;
  std::function<void(HWND dialog)> operation;
  std::vector<std::string> notifications;
  bool withFocus = false;  // focus notifications are compared too
};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void SelectListItem(HWND dialog, int index) {
  LVITEMW item{};
  // The mask limits the change to the selection bit, so the item's other state bits keep their
  // values.
  item.state = item.stateMask = LVIS_SELECTED;
  SendMessageW(Item(dialog, ui_test::kList), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
}

// Each expected entry starts with the control's id, and an empty list means that the operation
// must raise nothing. Typing notifies once per character, so "ab" gives two EN_CHANGE entries. A
// slide to 80 is reported as 50, the end of the trackbar's range, and a click below the last list
// item carries index -1.
const Rule kRules[] = {
    {"edit SetWindowText", [](HWND d) { SetDlgItemTextW(d, ui_test::kEdit, L"x"); }, {"1001 EN_CHANGE"}},
    {"edit typing",
     [](HWND d) { ui::input::Type(Item(d, ui_test::kEdit), L"ab"); },
     {"1001 EN_CHANGE", "1001 EN_CHANGE"}},
    {"read-only edit typing", [](HWND d) { ui::input::Type(Item(d, ui_test::kReadOnly), L"ab"); }, {}},
    {"password edit typing", [](HWND d) { ui::input::Type(Item(d, ui_test::kPassword), L"k"); }, {"1002 EN_CHANGE"}},
    {"button SetWindowText", [](HWND d) { SetDlgItemTextW(d, ui_test::kPushButton, L"Go"); }, {}},
    {"button click", [](HWND d) { ui::input::Click(Item(d, ui_test::kPushButton)); }, {"1010 BN_CLICKED"}},
    {"disabled button click",
     [](HWND d) {
       EnableWindow(Item(d, ui_test::kPushButton), FALSE);
       ui::input::Click(Item(d, ui_test::kPushButton));
     },
     {}},
    {"check box CheckDlgButton", [](HWND d) { CheckDlgButton(d, ui_test::kCheckBox, BST_CHECKED); }, {}},
    {"check box click", [](HWND d) { ui::input::Click(Item(d, ui_test::kCheckBox)); }, {"1011 BN_CLICKED"}},
    {"radio click", [](HWND d) { ui::input::Click(Item(d, ui_test::kRadioB)); }, {"1013 BN_CLICKED"}},
    {"notifying static click", [](HWND d) { ui::input::Click(Item(d, ui_test::kLink)); }, {"1020 STN_CLICKED"}},
    {"combo CB_SETCURSEL", [](HWND d) { SendDlgItemMessageW(d, ui_test::kChoiceList, CB_SETCURSEL, 2, 0); }, {}},
    {"combo CB_ADDSTRING",
     [](HWND d) { SendDlgItemMessageW(d, ui_test::kChoiceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Top")); },
     {}},
    {"combo choice", [](HWND d) { ui::input::Choose(Item(d, ui_test::kChoiceList), 1); }, {"1030 CBN_SELCHANGE"}},
    {"combo choice of the selected entry", [](HWND d) { ui::input::Choose(Item(d, ui_test::kChoiceList), 0); }, {}},
    {"editable combo SetWindowText", [](HWND d) { SetDlgItemTextW(d, ui_test::kEditableCombo, L"rtmp://c"); }, {}},
    {"editable combo typing",
     [](HWND d) { ui::input::Type(Item(d, ui_test::kEditableCombo), L"r"); },
     {"1031 CBN_EDITCHANGE"}},
    {"combo loses the focus",
     [](HWND d) {
       // Moving on to the edit control makes the combo box lose the focus, and its CBN_KILLFOCUS
       // must come before the edit's EN_SETFOCUS.
       ui::input::Focus(Item(d, ui_test::kChoiceList));
       ui::input::Focus(Item(d, ui_test::kEdit));
     },
     {"1030 CBN_SETFOCUS", "1030 CBN_KILLFOCUS", "1001 EN_SETFOCUS"},
     true},
    {"trackbar TBM_SETPOS", [](HWND d) { SendDlgItemMessageW(d, ui_test::kSlider, TBM_SETPOS, TRUE, 30); }, {}},
    {"trackbar slide",
     [](HWND d) { ui::input::Slide(Item(d, ui_test::kSlider), 30); },
     {"1051 WM_HSCROLL TB_THUMBTRACK 30", "1051 WM_HSCROLL TB_ENDTRACK 0"}},
    {"trackbar slide beyond the range",
     [](HWND d) { ui::input::Slide(Item(d, ui_test::kSlider), 80); },
     {"1051 WM_HSCROLL TB_THUMBTRACK 50", "1051 WM_HSCROLL TB_ENDTRACK 0"}},
    {"progress PBM_SETPOS", [](HWND d) { SendDlgItemMessageW(d, ui_test::kProgress, PBM_SETPOS, 70, 0); }, {}},
    {"list LVM_SETITEMSTATE", [](HWND d) { SelectListItem(d, 2); }, {"1040 LVN_ITEMCHANGED 2 selected"}},
    {"list LVM_SETITEMSTATE unchanged",
     [](HWND d) {
       // The second call finds the item already selected; as no state changes, only the first one
       // notifies.
       SelectListItem(d, 2);
       SelectListItem(d, 2);
     },
     {"1040 LVN_ITEMCHANGED 2 selected"}},
    {"list click",
     [](HWND d) { ui::input::ClickListItem(Item(d, ui_test::kList), 0); },
     {"1040 LVN_ITEMCHANGED 0 selected", "1040 NM_CLICK 0"}},
    {"list click moves the selection",
     [](HWND d) {
       // Selects item 2 first, so that the click on item 1 has to report the old item unselected
       // before the new one selected. The final true makes it a double click, which adds NM_DBLCLK
       // after NM_CLICK.
       SelectListItem(d, 2);
       ui::input::ClickListItem(Item(d, ui_test::kList), 1, true);
     },
     {"1040 LVN_ITEMCHANGED 2 selected", "1040 LVN_ITEMCHANGED 2 unselected", "1040 LVN_ITEMCHANGED 1 selected",
      "1040 NM_CLICK 1", "1040 NM_DBLCLK 1"}},
    {"list click below the items",
     [](HWND d) { ui::input::ClickListItem(Item(d, ui_test::kList), 7); },
     {"1040 NM_CLICK -1"}},
    {"right click on a control",
     [](HWND d) {
       ui::input::RightClick(Item(d, ui_test::kList), POINT{5, 5});
     },
     {"1040 WM_CONTEXTMENU"}},
};

class NotificationRulesTest : public testing::TestWithParam<Rule> {};

TEST_P(NotificationRulesTest, RaisesWhatWin32Raises) {
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  // Takes the focus away from the controls before the log is cleared, so that each rule starts
  // with no control focused and no earlier notification in its log.
  SetFocus(nullptr);
  dialog.ClearLog();
  GetParam().operation(dialog.m_hWnd);
  // Rules that aren't about the focus leave its notifications out, because a click or typing may
  // move the focus as a side effect.
  EXPECT_EQ(GetParam().withFocus ? dialog.Log() : dialog.LogWithoutFocus(), GetParam().notifications);
}

INSTANTIATE_TEST_SUITE_P(Table, NotificationRulesTest, testing::ValuesIn(kRules), [](const auto& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names, so "edit typing"
  // becomes "edit_typing". Two rules whose names differ only in punctuation would clash. The cast
  // is needed because isalnum is undefined for negative char values.
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
