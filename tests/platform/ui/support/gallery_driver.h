// Plays the gallery script through the input calls (what the native front
// end also calls for its widgets' events).
#pragma once

#include "control_gallery.h"

namespace ui_test {

void PlayStepHeadless(HWND dialog, const ScriptStep& step);

}  // namespace ui_test
