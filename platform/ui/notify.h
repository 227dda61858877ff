// How controls tell their dialog what happened: WM_COMMAND with the control's
// id and a notification code, or WM_NOTIFY with a header, sent (never posted)
// to the parent, as the standard controls do.
#pragma once

#include "ui/controls.h"

namespace ui {

// WM_COMMAND (id, code) to the control's parent; 0 without a parent.
LRESULT NotifyCommand(HWND control, WORD code);
// WM_NOTIFY to the control's parent; `header`'s sender fields are filled in.
LRESULT NotifyParent(HWND control, NMHDR& header);
// WM_HSCROLL or WM_VSCROLL (a vertical trackbar) to the parent.
LRESULT NotifyScroll(HWND trackbar, WORD code, int position);

}  // namespace ui
