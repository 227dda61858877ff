// Where the focus goes when the control that has it can no longer take it.
#pragma once

#include "winbase/types.h"

namespace ui {

// `control` was disabled or hidden: when it had the focus, the focus moves to the next tab stop
// of its parent that can take it (enabled and visible, in tab order, wrapping around), to
// nobody when there is none, as a dialog passes it on.
void PassFocusOn(HWND control);

}  // namespace ui
