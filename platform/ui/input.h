// What a user does, as notifications: the native front end turns its
// widgets' events into these calls, and headless tests make them through the
// same calls (a driver), so both give the dialog the same messages.
// Each runs on the control's owner thread (the caller must be it).
#pragma once

#include <string>

#include "ui/controls.h"

namespace ui::input {

// A click on a button (BN_CLICKED; a check box or radio button changes
// first), a static with SS_NOTIFY (STN_CLICKED), or nothing when disabled.
// The control takes the focus first, as a click gives it.
void Click(HWND control);
// Types `text` at the end of an edit or an editable combo box, one
// character at a time (EN_CHANGE or CBN_EDITCHANGE for each); nothing for a
// read-only or disabled one.
void Type(HWND control, const std::wstring& text);
// Replaces the whole text as a user's edit (one change notification).
void ReplaceText(HWND control, const std::wstring& text);
// Picks entry `index` of a combo box's list: CBN_SELCHANGE when it changed.
void Choose(HWND combo, int index);
// Clicks (or double-clicks) entry `index` of a list view: selection changes
// (LVN_ITEMCHANGED), then NM_CLICK (and NM_DBLCLK).
void ClickListItem(HWND list, int index, bool doubleClick = false);
// Drags a trackbar to `position`: WM_HSCROLL (or WM_VSCROLL) TB_THUMBTRACK, then TB_ENDTRACK.
void Slide(HWND trackbar, int position);
// A key pressed with the focus in `target`: posted as WM_KEYDOWN (WM_SYSKEYDOWN
// with Alt), so the loop's pre-translation (accelerators, dialog keys) sees it
// before the control.
void Key(HWND target, WORD key, bool control = false, bool shift = false, bool alt = false);
// A right click on `target` at a screen point: WM_CONTEXTMENU to it (controls pass it to their dialog).
void RightClick(HWND target, POINT screen);
// Moves the focus (WM_KILLFOCUS to the one that had it, WM_SETFOCUS).
void Focus(HWND control);
// The pointer moves to a point of `target` (client coordinates): the pointer's
// position (GetCursorPos) becomes that point and `target` gets WM_MOUSEMOVE.
void MovePointer(HWND target, POINT client);

}  // namespace ui::input

// Where the pointer was last seen (input::MovePointer), in screen coordinates.
BOOL GetCursorPos(POINT* point);
