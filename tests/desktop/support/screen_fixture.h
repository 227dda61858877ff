// The program itself on an X display of its own, driven by xdotool and read
// from screenshots: the desktop screen tests share its start, its clicks by
// template place, its waits for windows and pixels, and its exit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace desktoptest {

inline constexpr const char* kMainCaption = "Tavoran Castwright 4";

// Points a module's debug log at a file, every TRACE line included.
void LogModuleTo(const std::wstring& module, const std::filesystem::path& file);
// The dialog-unit rectangle in the window's pixels.
RECT Pixels(int x, int y, int cx, int cy);
// The topmost lit row inside a level meter's place, -1 when none is lit.
int TopOfBar(const orvatest::RgbImage& shot, const RECT& meter);

// The rows of `area` in which a pixel has `colour` (a COLORREF), with the leftmost column where it appears.
struct Found {
  std::set<int> rows;
  int left = -1;
};
Found Find(const orvatest::RgbImage& shot, const RECT& area, COLORREF colour);
// True when `inner` has rows and all lie in the band of `outer`'s rows (an item's row: its icon is 16 high).
bool Within(const std::set<int>& inner, const std::set<int>& outer);
// The runs of neighbouring rows: one per list item whose picture was found.
std::vector<std::set<int>> Bands(const std::set<int>& rows);

class ScreenTest : public DesktopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the streaming engine and its modules in place of the fake; its log goes to engine.log.
  void RegisterRealEngine();
  // Starts the program and waits for its main window (window_, x_, y_, width_, height_).
  void Start();
  // The first visible window whose name is `caption` (waiting with the long bound); empty when none came.
  std::string WaitForWindow(const std::string& caption);
  // The ids of the visible windows, one per line.
  std::string VisibleWindows();
  // A visible window that is neither among `before` (VisibleWindows' answer) nor the main
  // window, such as a chooser the last click opened (waiting with the long bound); empty when none came.
  std::string WaitForNewWindow(const std::string& before);
  // True once no visible window is named `caption` (the long bound ends a failing test).
  bool WaitUntilGone(const std::string& caption);
  // Focuses the window named `caption` and sends it `key` until it is gone: on a loaded machine a
  // key can come before the window's button has the focus and is lost.
  bool AnswerWithKey(const std::string& caption, const std::string& key);
  // Presses `key` in `window` (as test input when it has the focus, else sent to it) and releases it
  // through the X server's test input, so the key is never left down. ("key --window" picks test
  // input or a sent event per edge by which window has the focus: a key that closed its window had
  // its release sent to the gone window, so the server held the key down and repeated it into the
  // next window, pressing its buttons many times a second.) Nothing is pressed when it is gone.
  void PressKeyIn(const std::string& window, const std::string& key);
  // The sign-in dialog opens at the first showing; its Cancel button leaves the program signed out.
  void CancelSignIn();
  // The window's pixels, taken again until `ready` holds for them (the long bound ends a failing test).
  std::optional<orvatest::RgbImage> ShotWhen(const std::function<bool(const orvatest::RgbImage&)>& ready);
  // The exit status, waiting with the long bound; -1 when it did not end.
  int ExitStatus();
  // Clicks (button 1, or 3 for a right click) at a point of a window (the main window when none is named).
  void ClickAt(POINT at, int button = 1, const std::string& window = {});
  // Clicks the middle of a place of a window.
  void ClickAt(const RECT& place, const std::string& window = {});

  orvatest::XvfbDisplay display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace desktoptest
