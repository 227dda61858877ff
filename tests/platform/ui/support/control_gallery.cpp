/*
 * Builds a dialog from an in-memory template, fills its controls and turns the messages they send
 * into lines of text. OnCommand, OnNotify and OnMessage pass what they receive to NotificationName
 * and append the result to log_, while OnOK and OnCancel add a closing line before the base class
 * ends the dialog. The hooks onShown and onCommand let a test act from inside the modal loop.
 * GalleryScript and ExpectedScriptLog belong together: a change to the controls, their initial
 * state or the steps usually means changing the expected lines too.
 */
#include "control_gallery.h"

#include <cstdio>
#include <cwchar>

namespace ui_test {

// The order of the items is also the tab order: from Connect the next stop is the choice list,
// because the link between them has no WS_TABSTOP. WS_GROUP on the first radio button starts the
// group in which the two exclude each other.
ui::DialogTemplate GalleryTemplate() {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  ui::DialogTemplate t;
  t.caption = L"Control gallery";
  t.cx = 579;
  t.cy = 375;
  t.items = {
      {kEdit, WC_EDITW, L"", 10, 10, 120, 14, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {kPassword, WC_EDITW, L"", 10, 30, 120, 14, kChild | WS_TABSTOP | WS_BORDER | ES_PASSWORD},
      {kReadOnly, WC_EDITW, L"fixed", 10, 50, 120, 14, kChild | WS_BORDER | ES_READONLY},
      {kGroupBox, WC_BUTTONW, L"Mode", 150, 5, 120, 80, kChild | BS_GROUPBOX},
      {kCheckBox, WC_BUTTONW, L"Live", 160, 20, 80, 12, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
      {kRadioA, WC_BUTTONW, L"Fast", 160, 40, 80, 12, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
      {kRadioB, WC_BUTTONW, L"Slow", 160, 60, 80, 12, kChild | BS_AUTORADIOBUTTON},
      {kPushButton, WC_BUTTONW, L"Connect", 290, 10, 60, 16, kChild | WS_TABSTOP},
      {kLink, WC_STATICW, L"Help page", 290, 40, 60, 10, kChild | SS_NOTIFY},
      {kChoiceList, WC_COMBOBOXW, L"", 10, 90, 120, 80, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT},
      {kEditableCombo, WC_COMBOBOXW, L"", 150, 90, 120, 80, kChild | WS_TABSTOP | CBS_DROPDOWN},
      {kList, WC_LISTVIEWW, L"", 10, 120, 260, 120, kChild | WS_TABSTOP | WS_BORDER | LVS_LIST | LVS_SINGLESEL},
      {kProgress, PROGRESS_CLASSW, L"", 290, 120, 12, 100, kChild | PBS_VERTICAL},
      {kSlider, TRACKBAR_CLASSW, L"", 320, 120, 120, 20, kChild | WS_TABSTOP},
      {IDOK, WC_BUTTONW, L"OK", 460, 350, 50, 16, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {IDCANCEL, WC_BUTTONW, L"Cancel", 520, 350, 50, 16, kChild | WS_TABSTOP},
  };
  return t;
}

GalleryDialog::GalleryDialog() : ui::Dialog(GalleryTemplate()) {
  // FVIRTKEY with no modifier flag matches F5 pressed alone.
  const ACCEL keys[] = {{FVIRTKEY, VK_F5, static_cast<WORD>(kRefreshCommand)}};
  accelerators_ = CreateAcceleratorTableW(keys, 1);
}

// The font and brush are still null if the dialog was never created, hence the checks.
GalleryDialog::~GalleryDialog() {
  DestroyAcceleratorTable(accelerators_);
  DestroyWindow();  // before the font and the brush it uses go
  if (linkFont_) DeleteObject(linkFont_);
  if (linkBrush_) DeleteObject(linkBrush_);
}

BOOL GalleryDialog::OnInitDialog() {
  for (const wchar_t* name : {L"Medium", L"High", L"Low"}) {
    SendDlgItemMessageW(m_hWnd, kChoiceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  // The list is sorted (CBS_SORT), so index 0 is "High", not the "Medium" added first; the
  // script's index 1 is then "Low".
  SendDlgItemMessageW(m_hWnd, kChoiceList, CB_SETCURSEL, 0, 0);
  for (const wchar_t* name : {L"rtmp://a", L"rtmp://b"}) {
    SendDlgItemMessageW(m_hWnd, kEditableCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  for (const wchar_t* name : {L"Camera", L"Screen", L"Tone"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // An index past the end appends, so the items keep this order and "Screen" is item 1.
    item.iItem = 99;
    item.pszText = const_cast<LPWSTR>(name);
    SendDlgItemMessageW(m_hWnd, kList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  SendDlgItemMessageW(m_hWnd, kProgress, PBM_SETPOS, 40, 0);
  SendDlgItemMessageW(m_hWnd, kSlider, TBM_SETRANGEMAX, TRUE, 50);
  SendDlgItemMessageW(m_hWnd, kSlider, TBM_SETPOS, TRUE, 10);
  CheckRadioButton(m_hWnd, kRadioA, kRadioB, kRadioA);
  LOGFONTW font{};
  // A negative height asks for a character height of 11 pixels rather than a cell height.
  font.lfHeight = -11;
  font.lfWeight = FW_BOLD;
  font.lfUnderline = 1;
  wcscpy(font.lfFaceName, L"MS Shell Dlg");
  // Created once per object and reused if the same dialog is shown again, so no earlier handle is
  // lost.
  if (!linkFont_) linkFont_ = CreateFontIndirectW(&font);
  if (!linkBrush_) linkBrush_ = CreateSolidBrush(kLinkBackground);
  SendDlgItemMessageW(m_hWnd, kLink, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), TRUE);
  HWND tips = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", WS_POPUP, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // uId holds a window handle rather than a number, and the tooltip watches that window's mouse
  // messages itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = m_hWnd;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(kLink));
  tool.lpszText = const_cast<LPWSTR>(kLinkTooltip);
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  log_.clear();  // filling the controls is no user's doing
  // Posted rather than called, so that onShown runs from the message loop after initialisation has
  // finished; OnMessage picks it up.
  if (onShown) PostMessageW(m_hWnd, WM_APP + 7, 0, 0);
  return TRUE;
}

// Formats one message as a log line. For WM_NOTIFY, lParam must point to a live NMHDR, which is
// read here and not kept.
std::string NotificationName(UINT message, WPARAM wParam, LPARAM lParam) {
  char line[128];
  if (message == WM_COMMAND) {
    const WORD code = HIWORD(wParam);
    const int id = LOWORD(wParam);
    // An accelerator has no control handle and a code of 1, so F5 gives "accelerator 2001".
    if (lParam == 0 && code == 1) {
      std::snprintf(line, sizeof line, "accelerator %d", id);
      return line;
    }
    const char* name = "?";
    // The same code means different things to different controls (BN_CLICKED and STN_CLICKED are
    // both 0), so the control's kind is looked up first.
    switch (ui::KindOf(reinterpret_cast<HWND>(lParam))) {
      case ui::ControlKind::kEdit:
        name = code == EN_CHANGE      ? "EN_CHANGE"
               : code == EN_SETFOCUS  ? "EN_SETFOCUS"
               : code == EN_KILLFOCUS ? "EN_KILLFOCUS"
                                      : "EN_?";
        break;
      case ui::ControlKind::kComboBox:
        name = code == CBN_SELCHANGE    ? "CBN_SELCHANGE"
               : code == CBN_EDITCHANGE ? "CBN_EDITCHANGE"
               : code == CBN_SETFOCUS   ? "CBN_SETFOCUS"
               : code == CBN_KILLFOCUS  ? "CBN_KILLFOCUS"
                                        : "CBN_?";
        break;
      case ui::ControlKind::kStatic: name = code == STN_CLICKED ? "STN_CLICKED" : "STN_?"; break;
      default: name = code == BN_CLICKED ? "BN_CLICKED" : "BN_?"; break;
    }
    std::snprintf(line, sizeof line, "%d %s", id, name);
    return line;
  }
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    const int id = static_cast<int>(header->idFrom);
    switch (header->code) {
      case NM_CLICK:
        std::snprintf(line, sizeof line, "%d NM_CLICK %d", id, reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
        break;
      case NM_DBLCLK:
        std::snprintf(line, sizeof line, "%d NM_DBLCLK %d", id, reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem);
        break;
      case LVN_KEYDOWN:
        std::snprintf(line, sizeof line, "%d LVN_KEYDOWN %d", id, reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
        break;
      case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Any change whose new state lacks the selected bit reads as "unselected".
        std::snprintf(line, sizeof line, "%d LVN_ITEMCHANGED %d %s", id, change->iItem,
                      (change->uNewState & LVIS_SELECTED) ? "selected" : "unselected");
        break;
      }
      // Notification codes are unsigned values counting down from zero; the cast prints them as
      // small negative numbers.
      default: std::snprintf(line, sizeof line, "%d WM_NOTIFY %d", id, static_cast<int>(header->code));
    }
    return line;
  }
  if (message == WM_HSCROLL || message == WM_VSCROLL) {
    const WORD code = LOWORD(wParam);
    // The high word carries a position only while the thumb is tracked, so the other codes print
    // 0.
    std::snprintf(line, sizeof line, "%d %s %s %d", GetDlgCtrlID(reinterpret_cast<HWND>(lParam)),
                  message == WM_HSCROLL ? "WM_HSCROLL" : "WM_VSCROLL",
                  code == TB_THUMBTRACK ? "TB_THUMBTRACK"
                  : code == TB_ENDTRACK ? "TB_ENDTRACK"
                                        : "TB_?",
                  code == TB_THUMBTRACK ? HIWORD(wParam) : 0);
    return line;
  }
  if (message == WM_CONTEXTMENU) {
    std::snprintf(line, sizeof line, "%d WM_CONTEXTMENU", GetDlgCtrlID(reinterpret_cast<HWND>(wParam)));
    return line;
  }
  return "message " + std::to_string(message);
}

// Logs first, then runs the hook, then the base class, whose handling of IDOK leads to OnOK; that
// is why "1 BN_CLICKED" stands before "end IDOK".
BOOL GalleryDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  log_.push_back(NotificationName(WM_COMMAND, wParam, lParam));
  if (onCommand) onCommand(*this, LOWORD(wParam));
  return ui::Dialog::OnCommand(wParam, lParam);
}

BOOL GalleryDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT*) {
  log_.push_back(NotificationName(WM_NOTIFY, wParam, lParam));
  return TRUE;
}

// The early returns leave *handled as the caller set it; only a message that falls through to the
// end is marked as not handled.
LRESULT GalleryDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (message == WM_APP + 7 && onShown) {
    onShown(*this);
    return 0;
  }
  // Read-only edits send this message too, so the handle is compared to colour the link alone. The
  // returned brush remains the dialog's to delete.
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetDlgItem(kLink)) {
    SetTextColor(reinterpret_cast<HDC>(wParam), kLinkText);
    return reinterpret_cast<LRESULT>(linkBrush_);
  }
  // A context menu asked for on the dialog itself is not logged, only one on a control.
  const bool onControl = message != WM_CONTEXTMENU || reinterpret_cast<HWND>(wParam) != m_hWnd;
  if ((message == WM_HSCROLL || message == WM_VSCROLL || message == WM_CONTEXTMENU) && onControl) {
    log_.push_back(NotificationName(message, wParam, lParam));
    return 0;
  }
  *handled = false;
  return 0;
}

// Sees messages before they are dispatched, so F5 becomes a command to the dialog whichever
// control has the focus.
BOOL GalleryDialog::PreTranslateMessage(MSG* message) { return TranslateAcceleratorW(m_hWnd, accelerators_, message); }

void GalleryDialog::OnOK() {
  log_.push_back("end IDOK");
  ui::Dialog::OnOK();
}

void GalleryDialog::OnCancel() {
  log_.push_back("end IDCANCEL");
  ui::Dialog::OnCancel();
}

// Drops the SETFOCUS and KILLFOCUS lines of edits and combo boxes by the text they share.
std::vector<std::string> GalleryDialog::LogWithoutFocus() const {
  std::vector<std::string> lines;
  for (const std::string& line : log_) {
    if (line.find("FOCUS") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The last step presses Return in the edit, which fires the default button and ends the dialog, so
// any new step belongs before it. The choice at index 1 must stay one below the initial selection,
// since the native run makes it with a single Down key.
std::vector<ScriptStep> GalleryScript() {
  return {
      {ScriptStep::kType, kEdit, L"abc"},
      {ScriptStep::kClick, kCheckBox},
      {ScriptStep::kClick, kRadioB},
      {ScriptStep::kClick, kPushButton},
      {ScriptStep::kChoose, kChoiceList, L"", 1},
      {ScriptStep::kClickListItem, kList, L"", 1},
      {ScriptStep::kKey, kList, L"", VK_F5},
      {ScriptStep::kKey, kEdit, L"", VK_RETURN},
  };
}

// "abc" gives three changes, the list click two lines and Return two, the other five steps one
// each: 12 in all. The native test's running totals (3, 4, 5, 6, 7, 9, 10, 12) follow this list.
std::vector<std::string> ExpectedScriptLog() {
  return {
      "1001 EN_CHANGE",  "1001 EN_CHANGE",   "1001 EN_CHANGE",     "1011 BN_CLICKED",
      "1013 BN_CLICKED", "1010 BN_CLICKED",  "1030 CBN_SELCHANGE", "1040 LVN_ITEMCHANGED 1 selected",
      "1040 NM_CLICK 1", "accelerator 2001", "1 BN_CLICKED",       "end IDOK",
  };
}

}  // namespace ui_test
