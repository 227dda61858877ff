// The keyboard of dialogs: focus, the dialog keys, accelerators and the
// system menu.
//
// Threads: the focus is one value for the process (the UI thread's), set
// and read on any thread; key state is per thread (the message it processes).
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "ui/common_dialogs.h"
#include "ui/control_state.h"
#include "ui/dialogs.h"
#include "ui/focus.h"
#include "ui/input.h"
#include "ui/key_state.h"
#include "ui/menus.h"
#include "ui/notify.h"

namespace ui {
namespace {

constexpr LPARAM kAltBit = LPARAM{1} << 29;
constexpr LPARAM kControlBit = LPARAM{1} << 25;
constexpr LPARAM kShiftBit = LPARAM{1} << 26;

std::atomic<HWND> g_focus{nullptr};
thread_local LPARAM t_keyModifiers = 0;

struct AcceleratorTable {
  std::vector<ACCEL> entries;
};

bool IsInside(HWND window, HWND ancestor) {
  for (HWND w = window; w; w = GetParent(w)) {
    if (w == ancestor) return true;
  }
  return false;
}

// The default push button of the dialog, or null.
HWND DefaultButton(HWND dialog) {
  for (HWND child : winbase::ChildWindows(dialog)) {
    if (KindOf(child) == ControlKind::kPushButton &&
        (GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      return child;
    }
  }
  return nullptr;
}

void PressCommand(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void PressEnter(HWND dialog, HWND focus) {
  const ControlKind kind = KindOf(focus);
  if (kind == ControlKind::kPushButton && IsInside(focus, dialog)) {
    input::Click(focus);
    return;
  }
  // The dialog may name its default button itself (DM_GETDEFID); id 0 presses nothing.
  const LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(defaultId) == DC_HASDEFID) {
    if (LOWORD(defaultId)) PressCommand(dialog, LOWORD(defaultId));
    return;
  }
  HWND button = DefaultButton(dialog);
  PressCommand(dialog, button ? GetDlgCtrlID(button) : IDOK);
}

bool TakesTabFocus(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  return (style & WS_TABSTOP) && !(style & WS_DISABLED) && (style & WS_VISIBLE);
}

// The first tab stop after `from` (before it, backwards) that can take the focus, wrapping
// around; from the first (the last) when `from` is no child of the dialog. Null when none can.
HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
  std::vector<HWND> children = winbase::ChildWindows(dialog);
  if (backwards) std::reverse(children.begin(), children.end());
  const auto at = std::find(children.begin(), children.end(), from);
  const size_t start = at == children.end() ? 0 : static_cast<size_t>(at - children.begin()) + 1;
  for (size_t i = 0; i < children.size(); ++i) {
    HWND candidate = children[(start + i) % children.size()];
    if (TakesTabFocus(candidate)) return candidate;
  }
  return nullptr;
}

void MoveFocus(HWND dialog, bool backwards) {
  if (HWND next = NextTabStop(dialog, GetFocus(), backwards)) SetFocus(next);
}

}  // namespace

// A window without a focused control gets no keys on a native screen, not even its
// accelerators: a dialog gives the focus to its next control instead of to nobody.
void PassFocusOn(HWND control) {
  if (GetFocus() != control) return;
  HWND parent = GetParent(control);
  SetFocus(parent ? NextTabStop(parent, control, false) : nullptr);
}

LPARAM EncodeKeyModifiers(bool control, bool shift, bool alt) {
  return (control ? kControlBit : 0) | (shift ? kShiftBit : 0) | (alt ? kAltBit : 0);
}

KeyStateScope::KeyStateScope(LPARAM lParam) : previous_(std::exchange(t_keyModifiers, lParam)) {}
KeyStateScope::~KeyStateScope() { t_keyModifiers = previous_; }

bool KeyDown(int key) {
  switch (key) {
    case VK_CONTROL: return t_keyModifiers & kControlBit;
    case VK_SHIFT: return t_keyModifiers & kShiftBit;
    case VK_MENU: return t_keyModifiers & kAltBit;
    default: return false;
  }
}

void ShowSystemMenu(HWND dialog, POINT screen) {
  const UINT chosen = TrackPopupMenuEntries(dialog, screen, SystemMenuEntries(dialog));
  if (chosen) SendMessageW(dialog, WM_SYSCOMMAND, chosen, 0);
  if (chosen == SC_CLOSE) SendMessageW(dialog, WM_CLOSE, 0, 0);
}

}  // namespace ui

SHORT GetKeyState(int key) { return ui::KeyDown(key) ? static_cast<SHORT>(0x8000) : 0; }

HWND SetFocus(HWND window) {
  if (window && !IsWindow(window)) return nullptr;
  HWND previous = ui::g_focus.exchange(window);
  if (previous == window) return previous;
  if (previous && IsWindow(previous)) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  HWND focus = ui::g_focus.load();
  return IsWindow(focus) ? focus : nullptr;
}

BOOL IsDialogMessageW(HWND dialog, MSG* message) {
  if (!message || !ui::IsInside(message->hwnd, dialog)) return FALSE;
  const ui::KeyStateScope keys(message->lParam);
  const WORD key = static_cast<WORD>(message->wParam);
  if (message->message == WM_SYSKEYDOWN && key == VK_SPACE) {
    RECT rect{};
    GetWindowRect(dialog, &rect);
    ui::ShowSystemMenu(dialog, POINT{rect.left, rect.top});
    return TRUE;
  }
  if (message->message != WM_KEYDOWN) return FALSE;
  HWND focus = message->hwnd;
  const ui::ControlKind kind = ui::KindOf(focus);
  const bool multiline = kind == ui::ControlKind::kEdit && (GetWindowLongPtrW(focus, GWL_STYLE) & ES_MULTILINE);
  switch (key) {
    case VK_RETURN:
      if (multiline) return FALSE;
      ui::PressEnter(dialog, focus);
      return TRUE;
    case VK_ESCAPE: ui::PressCommand(dialog, IDCANCEL); return TRUE;
    case VK_TAB: ui::MoveFocus(dialog, ui::KeyDown(VK_SHIFT)); return TRUE;
    case VK_SPACE:
      if (kind != ui::ControlKind::kPushButton && kind != ui::ControlKind::kCheckBox &&
          kind != ui::ControlKind::kRadioButton) {
        return FALSE;
      }
      ui::input::Click(focus);
      return TRUE;
    default: return FALSE;
  }
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  return new ui::AcceleratorTable{std::vector<ACCEL>(entries, entries + count)};
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  delete static_cast<ui::AcceleratorTable*>(table);
  return table ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message) {
  if (!table || !message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return 0;
  const ui::KeyStateScope keys(message->lParam);
  const bool control = ui::KeyDown(VK_CONTROL);
  const bool shift = ui::KeyDown(VK_SHIFT);
  const bool alt = ui::KeyDown(VK_MENU);
  for (const ACCEL& entry : static_cast<ui::AcceleratorTable*>(table)->entries) {
    if (entry.key != message->wParam || ((entry.fVirt & FCONTROL) != 0) != control ||
        ((entry.fVirt & FSHIFT) != 0) != shift || ((entry.fVirt & FALT) != 0) != alt) {
      continue;
    }
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}
