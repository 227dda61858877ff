// A program's property frame on a test's own X display: found by its title,
// its controls reached by their place in the page's template (dialog units at
// the front end's 7 x 13 base units, the page 7 pixels into the frame), and
// the frame's own buttons at their place along its bottom edge.
#pragma once

#include <optional>
#include <string>

#include "support/xvfb_display.h"

namespace e2e {

struct ScreenFrame {
  std::string window;  // xdotool's window id
  int x = 0, y = 0, width = 0, height = 0;
};

// Waits (bounded) until a window titled "Properties" is mapped.
std::optional<ScreenFrame> WaitForFrame(orvatest::XvfbDisplay& display);
// Clicks at a point of the page given in dialog units.
void ClickPage(orvatest::XvfbDisplay& display, const ScreenFrame& frame, int unitsX, int unitsY);
// Replaces the text of the edit at that point with `text`.
void TypeInto(orvatest::XvfbDisplay& display, const ScreenFrame& frame, int unitsX, int unitsY,
              const std::string& text);
// Presses a key (xdotool's name) `times` times, to the control with the focus.
void PressKey(orvatest::XvfbDisplay& display, const std::string& key, int times = 1);
enum class FrameButton { kOk, kCancel, kApply };
void ClickFrameButton(orvatest::XvfbDisplay& display, const ScreenFrame& frame, FrameButton button);
// The frame as it is on the screen now.
std::optional<orvatest::RgbImage> CaptureFrame(orvatest::XvfbDisplay& display, const ScreenFrame& frame);
// A page point in screen pixels, relative to the frame.
int PageX(int unitsX);
int PageY(int unitsY);

}  // namespace e2e
