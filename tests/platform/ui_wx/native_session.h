// One X display and one native front end per test process (GTK is started
// once in a process): started by the first test that needs them, ended when
// the process ends. Waits pump the GTK loop.
#pragma once

#include <chrono>
#include <functional>

#include "support/xvfb_display.h"
#include "ui/dialogs.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/window.h>

namespace ui_wx_test {

// The display, or null when it or the front end could not be started.
orvatest::XvfbDisplay* NativeSession();
// Runs the GTK loop until the condition holds (true) or the long bound passed (false).
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(120));
// The centre of a native widget on the screen.
wxPoint ScreenCentre(wxWindow* widget);
// Moves the pointer there and clicks (button 1, or another).
void ClickAt(wxPoint at, int button = 1);

}  // namespace ui_wx_test
