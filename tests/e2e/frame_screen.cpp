/*
 * Drives a property frame from outside through xdotool. The window is found and measured once;
 * clicks and captures then add their offsets to that stored position, so a frame that has moved or
 * changed size must be looked up again.
 */
#include "frame_screen.h"

#include <sstream>

#include "support/wait_until.h"

namespace e2e {
namespace {

// The frame's layout (platform/ui/property_frame.cpp) and the base units.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kGap = 6;
constexpr int kBaseX = 7;
constexpr int kBaseY = 13;

std::optional<ScreenFrame> Geometry(orvatest::XvfbDisplay& display, const std::string& window) {
  // "WINDOW=..", "X=..", "Y=..", "WIDTH=..", "HEIGHT=..", "SCREEN=.." lines.
  std::istringstream lines(display.XdotoolOutput("getwindowgeometry --shell " + window));
  ScreenFrame frame;
  frame.window = window;
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    // The value is read as a number for every line, but used only for the four names below.
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") frame.x = value;
    if (name == "Y") frame.y = value;
    if (name == "WIDTH") frame.width = value;
    if (name == "HEIGHT") frame.height = value;
  }
  // A window without a size yet counts as not found, so WaitForFrame tries again.
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return frame;
}

void ClickAt(orvatest::XvfbDisplay& display, const ScreenFrame& frame, int x, int y) {
  // --sync waits until the pointer has arrived, so the click does not land at the old place.
  display.Xdotool("mousemove --sync " + std::to_string(frame.x + x) + " " + std::to_string(frame.y + y) + " click 1");
}

}  // namespace

// Four horizontal units are one base width, and adding 2 rounds to the nearest pixel: 10 units are
// 17.5, so 18, plus the margin 25.
int PageX(int unitsX) { return kMargin + (unitsX * kBaseX + 2) / 4; }
// Eight vertical units are one base height: 10 units are 16.25, so 16, plus the margin 23.
int PageY(int unitsY) { return kMargin + (unitsY * kBaseY + 4) / 8; }

std::optional<ScreenFrame> WaitForFrame(orvatest::XvfbDisplay& display) {
  std::optional<ScreenFrame> frame;
  orvatest::WaitUntil([&] {
    std::string window = display.XdotoolOutput("search --onlyvisible --name '^Properties$'");
    // If several windows match, the first one listed is taken.
    window = window.substr(0, window.find('\n'));
    if (window.empty()) return false;
    frame = Geometry(display, window);
    return frame.has_value();
  });
  // Empty if no such window with a size appeared in the time allowed.
  return frame;
}

void ClickPage(orvatest::XvfbDisplay& display, const ScreenFrame& frame, int unitsX, int unitsY) {
  ClickAt(display, frame, PageX(unitsX), PageY(unitsY));
}

void TypeInto(orvatest::XvfbDisplay& display, const ScreenFrame& frame, int unitsX, int unitsY,
              const std::string& text) {
  ClickPage(display, frame, unitsX, unitsY);
  // The click gives the edit the focus; its old text is then selected and deleted, so that typing
  // replaces it.
  display.Xdotool("key --clearmodifiers ctrl+a BackSpace");
  display.Xdotool("type --delay 20 '" + text + "'");
}

void PressKey(orvatest::XvfbDisplay& display, const std::string& key, int times) {
  display.Xdotool("key --clearmodifiers --repeat " + std::to_string(times) + " --delay 20 " + key);
}

void ClickFrameButton(orvatest::XvfbDisplay& display, const ScreenFrame& frame, FrameButton button) {
  const int index = static_cast<int>(button);  // OK, Cancel, Apply from the left
  // Counted from the right edge, since the buttons are aligned there. In a frame 400 wide, OK
  // starts at 400 - 7 - 225 - 12 = 156, Cancel at 237 and Apply at 318. The click goes to the
  // button's middle.
  const int left = frame.width - kMargin - (3 - index) * kButtonWidth - (2 - index) * kGap;
  ClickAt(display, frame, left + kButtonWidth / 2, frame.height - kMargin - kButtonHeight / 2);
}

std::optional<orvatest::RgbImage> CaptureFrame(orvatest::XvfbDisplay& display, const ScreenFrame& frame) {
  return display.Capture(frame.x, frame.y, frame.width, frame.height);
}

}  // namespace e2e
