/*
 * Replays user actions on controls as the messages and notifications a dialog expects. The actions
 * that operate a control first check its kind and whether it is enabled and visible, then move the
 * focus, change the control and finally notify the parent, so handlers read the new state. Key
 * presses are posted to the queue, whereas the other messages are sent and handled before the call
 * returns. The last pointer position is kept in two atomics that GetCursorPos reads.
 */
#include "ui/input.h"

#include <atomic>

#include "ui/control_state.h"
#include "ui/key_state.h"
#include "ui/notify.h"

namespace ui::input {
namespace {

std::atomic<LONG> g_pointerX{0};
std::atomic<LONG> g_pointerY{0};

bool Usable(HWND control) { return IsWindowEnabled(control) && IsWindowVisible(control); }

bool StartsGroup(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_GROUP) != 0; }

// A radio button's group: from the last sibling with WS_GROUP at or before it
// up to the next sibling with WS_GROUP.
void UncheckGroupSiblings(HWND radio) {
  const std::vector<HWND> siblings = winbase::ChildWindows(GetParent(radio));
  size_t self = 0;
  while (self < siblings.size() && siblings[self] != radio) ++self;
  // With siblings A (WS_GROUP), B, C, D (WS_GROUP) and a click on C, `start` walks back from 2 to
  // 0; the loop then clears A and B and stops at D.
  size_t start = self;
  while (start > 0 && !StartsGroup(siblings[start])) --start;
  for (size_t i = start; i < siblings.size(); ++i) {
    if (i > start && StartsGroup(siblings[i])) break;
    if (i != self && KindOf(siblings[i]) == ControlKind::kRadioButton) {
      SendMessageW(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// Changes only the automatic styles. A plain BS_CHECKBOX or BS_RADIOBUTTON keeps its state, and
// the dialog has to set it when BN_CLICKED arrives.
void ToggleForClick(HWND button, DWORD style) {
  const DWORD kind = style & BS_TYPEMASK;
  if (kind == BS_AUTOCHECKBOX) {
    const WPARAM checked = SendMessageW(button, BM_GETCHECK, 0, 0);
    // A box in the indeterminate state becomes checked, since only BST_CHECKED leads to unchecked.
    SendMessageW(button, BM_SETCHECK, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (kind == BS_AUTORADIOBUTTON) {
    SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    UncheckGroupSiblings(button);
  }
}

bool Editable(HWND control, ControlKind kind) {
  if (!Usable(control)) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (kind == ControlKind::kEdit) return !(style & ES_READONLY);
  // The low two bits form one value, not flags: CBS_DROPDOWNLIST is 3 and contains the bit of
  // CBS_DROPDOWN, 2, so a plain bit test would let it through.
  return kind == ControlKind::kComboBox && (style & 0x3) == CBS_DROPDOWN;
}

void SetUserText(HWND control, ControlKind kind, const std::wstring& text) {
  if (kind == ControlKind::kEdit) {
    SetWindowTextW(control, text.c_str());  // the edit raises EN_CHANGE
    return;
  }
  // Stores the text through the default procedure, bypassing the combo box's own, and then reports
  // the edit once.
  DefWindowProcW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  NotifyCommand(control, CBN_EDITCHANGE);
}

}  // namespace

void Focus(HWND control) {
  // Skips a control that already has the focus, so repeated actions don't repeat the focus
  // messages.
  if (GetFocus() != control) SetFocus(control);
}

void Click(HWND control) {
  if (!Usable(control)) return;
  const ControlKind kind = KindOf(control);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  switch (kind) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      Focus(control);
      // Has to come before BN_CLICKED, whose handler usually asks for the check state.
      ToggleForClick(control, style);
      NotifyCommand(control, BN_CLICKED);
      return;
    case ControlKind::kStatic:
      if (style & SS_NOTIFY) NotifyCommand(control, STN_CLICKED);
      return;
    default: Focus(control); return;
  }
}

void Type(HWND control, const std::wstring& text) {
  const ControlKind kind = KindOf(control);
  if (!Editable(control, kind)) return;
  Focus(control);
  wchar_t buffer[4096];
  for (wchar_t c : text) {
    // Read again for each character, so a change the notification handler made to the text is
    // built upon, not overwritten.
    GetWindowTextW(control, buffer, 4096);
    SetUserText(control, kind, std::wstring(buffer) + c);
  }
}

void ReplaceText(HWND control, const std::wstring& text) {
  const ControlKind kind = KindOf(control);
  if (!Editable(control, kind)) return;
  Focus(control);
  SetUserText(control, kind, text);
}

void Choose(HWND combo, int index) {
  if (!Usable(combo) || KindOf(combo) != ControlKind::kComboBox) return;
  Focus(combo);
  // Picking the current entry again moves the focus but sends no notification.
  if (SendMessageW(combo, CB_GETCURSEL, 0, 0) == index) return;
  if (SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) return;
  // CB_SETCURSEL raises no CBN_SELCHANGE by itself, so it is sent here, and only after the
  // selection succeeded.
  NotifyCommand(combo, CBN_SELCHANGE);
}

void ClickListItem(HWND list, int index, bool doubleClick) {
  if (!Usable(list) || KindOf(list) != ControlKind::kListView) return;
  Focus(list);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  if (index >= 0 && index < count) {
    // Others lose the selection first, then the clicked one gains it (and the focus mark).
    for (int i = 0; i < count; ++i) {
      if (i == index) continue;
      LVITEMW clear{};
      // The mask limits the change to these two bits; `state` is 0, so they are cleared while the
      // item's state image and overlay stay.
      clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&clear));
    }
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&select));
  }
  NMITEMACTIVATE click{};
  // An index at or past the count is reported as -1, a click on no item, and leaves the selection
  // as it was.
  click.iItem = index < count ? index : -1;
  click.hdr.code = NM_CLICK;
  NotifyParent(list, click.hdr);
  if (!doubleClick) return;
  click.hdr.code = NM_DBLCLK;
  NotifyParent(list, click.hdr);
}

void Slide(HWND trackbar, int position) {
  if (!Usable(trackbar) || KindOf(trackbar) != ControlKind::kTrackbar) return;
  Focus(trackbar);
  SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
  // Read back so that the notification carries the position the trackbar took, which may differ
  // from the one asked for.
  const int now = static_cast<int>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
  NotifyScroll(trackbar, TB_THUMBTRACK, now);
  NotifyScroll(trackbar, TB_ENDTRACK, 0);
}

void Key(HWND target, WORD key, bool control, bool shift, bool alt) {
  PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, EncodeKeyModifiers(control, shift, alt));
}

void RightClick(HWND target, POINT screen) {
  // Each coordinate is cut to 16 bits: x = -5 travels as 0xFFFB and is -5 again when the receiver
  // reads it as a signed word.
  SendMessageW(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target),
               MAKELONG(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void MovePointer(HWND target, POINT client) {
  RECT window{};
  GetWindowRect(target, &window);
  // Stored before the message is sent, so a WM_MOUSEMOVE handler that calls GetCursorPos gets the
  // new point. A window at (100, 50) and client point (10, 20) store (110, 70).
  g_pointerX = window.left + client.x;
  g_pointerY = window.top + client.y;
  SendMessageW(target, WM_MOUSEMOVE, 0, MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
}

}  // namespace ui::input

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = POINT{ui::input::g_pointerX.load(), ui::input::g_pointerY.load()};
  return TRUE;
}
