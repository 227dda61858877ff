// The native front end: wxWidgets 3.2 (GTK 3) shows the UI model. Dialogs
// become native dialogs, controls native widgets, kept like the model after
// every batch of messages; native input becomes the model's input calls, so
// dialogs get the same notifications as headless. The GTK loop watches the
// UI thread's message queue (its wake-up descriptor and next timer) and
// drains it, also inside nested modal loops.
//
// Threads: everything runs on the thread that called Start (the UI thread);
// questions asked on other threads (message boxes) are run there.
#pragma once

#include "winbase/types.h"

class wxWindow;

namespace ui_wx {

// True when a display is there (DISPLAY is set).
bool DisplayAvailable();
// Starts wxWidgets on the calling thread and installs the native front end.
// Without a display it says so on stderr (naming `program`) and answers
// false: the program then exits non-zero.
bool Start(const char* program);
// Runs the main loop until the UI thread's queue gets WM_QUIT; answers its exit code.
int RunMessageLoop();
// Removes the front end and ends wxWidgets.
void Stop();
// The native widget showing a model window (a dialog or a control), null when none does.
wxWindow* NativeWidgetOf(HWND window);

}  // namespace ui_wx
