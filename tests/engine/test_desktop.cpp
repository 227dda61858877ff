/*
 * Puts windows on an X display for the tests and reads back what the display shows. TestDesktop
 * holds one connection, and its window calls end with XSync, so the server has handled a request
 * before the test goes on. CaptureScreen and XwininfoChildren don't use that connection; they run
 * command line tools on the named display and parse their output.
 */
#include "test_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sstream>

#include "support/temp_dir.h"

namespace enginetest {
namespace {

Display* Connection(void* display) { return static_cast<Display*>(display); }

}  // namespace

// XOpenDisplay gives null if it can't connect. The destructor allows for that, but the other
// methods need an open display.
TestDesktop::TestDesktop(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

TestDesktop::~TestDesktop() {
  if (display_) XCloseDisplay(Connection(display_));
}

XWindow TestDesktop::root() const { return static_cast<XWindow>(DefaultRootWindow(Connection(display_))); }

// A parent of 0 means the root window. The new window stays invisible until Map is called.
XWindow TestDesktop::Make(int x, int y, int width, int height, std::uint32_t rgb, XWindow parent) {
  Display* d = Connection(display_);
  // The test screen is TrueColor at 24 bits: a pixel value is its 0xRRGGBB.
  const Window window = XCreateSimpleWindow(d, parent ? parent : DefaultRootWindow(d), x, y, width, height, 0, 0, rgb);
  XSync(d, False);
  return static_cast<XWindow>(window);
}

void TestDesktop::Map(XWindow window) {
  XMapWindow(Connection(display_), window);
  XSync(Connection(display_), False);
}

void TestDesktop::Destroy(XWindow window) {
  XDestroyWindow(Connection(display_), window);
  XSync(Connection(display_), False);
}

void TestDesktop::SetTitle(XWindow window, const std::string& utf8) {
  Display* d = Connection(display_);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XSync(d, False);
}

void TestDesktop::SetInternalTitle(XWindow window, const std::string& latin1) {
  XStoreName(Connection(display_), window, latin1.c_str());
  XSync(Connection(display_), False);
}

// Tries a grab and releases it at once. The grab fails while another client holds the pointer.
bool TestDesktop::CanGrabPointer() {
  Display* d = Connection(display_);
  const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                                  None, CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  return status == GrabSuccess;
}

std::vector<std::uint8_t> CaptureScreen(const std::string& display, int width, int height) {
  orvatest::TempDir folder("orva-screen");
  const std::string file = (folder / "screen.rgb").string();
  if (orvatest::RunCommand("import -display " + display + " -window root -depth 8 rgb:" + file) != 0) return {};
  const std::string bytes = orvatest::ReadFileText(file);
  // An empty result means failure. Raw RGB has three bytes a pixel, so 640 x 480 must give exactly
  // 921600 bytes.
  if (bytes.size() != static_cast<std::size_t>(width) * height * 3) return {};
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<XWindow> XwininfoChildren(const std::string& display) {
  std::istringstream lines(orvatest::RunCommandOutput("xwininfo -display " + display + " -root -children"));
  std::vector<XWindow> windows;
  // A child's line starts with its id: "     0x200001 "title": ..."; the root's lines name it "(the root window)".
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id;
    words >> id;
    if (id.rfind("0x", 0) == 0 && line.find("(the root window)") == std::string::npos) {
      // Base 16 accepts the "0x" prefix, so "0x200001" becomes 2097153.
      windows.push_back(static_cast<XWindow>(std::stoul(id, nullptr, 16)));
    }
  }
  return windows;
}

}  // namespace enginetest
