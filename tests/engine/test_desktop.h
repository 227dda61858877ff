// The window selection tests' own X client (Xlib, kept out of every other
// file: its macros clash): windows made, titled, mapped and destroyed on a
// test's private display, the pointer grab as a second client sees it, and
// the screen's pixels as ImageMagick's import reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

using XWindow = std::uint32_t;

class TestDesktop {
 public:
  explicit TestDesktop(const std::string& display);
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  bool connected() const { return display_ != nullptr; }
  XWindow root() const;
  // An unmapped window of width x height at (x, y) in `parent` (0: the root),
  // its background the colour 0xRRGGBB.
  XWindow Make(int x, int y, int width, int height, std::uint32_t rgb, XWindow parent = 0);
  void Map(XWindow window);
  void Destroy(XWindow window);
  // _NET_WM_NAME as UTF-8 (an empty text sets an empty property) and WM_NAME as Latin-1.
  void SetTitle(XWindow window, const std::string& utf8);
  void SetInternalTitle(XWindow window, const std::string& latin1);
  // Whether this client can grab the pointer now (a grab it gets is released at once).
  bool CanGrabPointer();

 private:
  void* display_ = nullptr;  // Display*
};

// The root window's pixels as RGB bytes, row by row, read with `import`.
std::vector<std::uint8_t> CaptureScreen(const std::string& display, int width, int height);

// The root's children as `xwininfo -root -children` lists them (top of the stacking order first).
std::vector<XWindow> XwininfoChildren(const std::string& display);

}  // namespace enginetest
