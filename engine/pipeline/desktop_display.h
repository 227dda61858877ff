// The X display the window selection works on, opened for each use (a
// connection is never shared between threads).
#pragma once

#include <memory>

#include "xwindows/x_display.h"

namespace engine {

// Null on a host without a display, after one log line that says why and
// what `consequence` follows ("the window list is empty").
std::unique_ptr<xwindows::XDisplay> OpenDesktopDisplay(const char* consequence);

}  // namespace engine
