// Popup menus: built with the Win32 calls, shown by the front end (a native
// popup, or a scripted choice headless). The chosen command is answered
// (TPM_RETURNCMD) or sent as WM_COMMAND to the owner.
#pragma once

#include <vector>

#include "ui/front_end.h"

inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_ENABLED = 0x0;
inline constexpr UINT MF_UNCHECKED = 0x0;
inline constexpr UINT MF_BYCOMMAND = 0x0;
inline constexpr UINT MF_GRAYED = 0x1;
inline constexpr UINT MF_DISABLED = 0x2;
inline constexpr UINT MF_CHECKED = 0x8;
inline constexpr UINT MF_SEPARATOR = 0x800;
inline constexpr UINT TPM_LEFTALIGN = 0x0;
inline constexpr UINT TPM_RIGHTBUTTON = 0x2;
inline constexpr UINT TPM_RETURNCMD = 0x100;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_CLOSE = 0xF060;

HMENU CreatePopupMenu();
// The dialog's system menu (Move, Close), which the dialog may append entries to;
// `revert` puts it back to those two. It belongs to the dialog (no DestroyMenu).
HMENU GetSystemMenu(HWND dialog, BOOL revert);
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
// The entry's previous state (MF_CHECKED or MF_UNCHECKED), -1 when there is none.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
BOOL SetMenuDefaultItem(HMENU menu, UINT id, UINT byPosition);
// With TPM_RETURNCMD the chosen id (0: none); otherwise TRUE and the choice sent as WM_COMMAND to `owner`.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace ui {

// Shows entries as a popup at a screen point: the chosen id, 0 for none.
UINT TrackPopupMenuEntries(HWND owner, POINT at, std::vector<MenuEntry> entries);
// The system menu of a dialog (Alt+Space, a right click on the dialog): the
// chosen entry is sent as WM_SYSCOMMAND; Close also sends WM_CLOSE.
void ShowSystemMenu(HWND dialog, POINT screen);
// What the dialog's system menu holds; dropped when the dialog goes.
std::vector<MenuEntry> SystemMenuEntries(HWND dialog);
void ForgetSystemMenu(HWND dialog);

}  // namespace ui
