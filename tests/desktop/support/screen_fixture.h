// The program itself on an X display of its own, driven by xdotool and read
// from screenshots: the desktop screen tests share its start, its clicks by
// template place, its waits for windows and pixels, and its exit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop_fixture.h"
#include "support/xvfb_display.h"

namespace desktoptest {

inline constexpr const char* kMainCaption = "Tavoran Castwright 4";

std::string ReadText(const std::filesystem::path& path);
// Points a module's debug log at a file, every TRACE line included.
void LogModuleTo(const std::wstring& module, const std::filesystem::path& file);
// The dialog-unit rectangle in the window's pixels.
RECT Pixels(int x, int y, int cx, int cy);
// The topmost lit row inside a level meter's place, -1 when none is lit.
int TopOfBar(const orvatest::RgbImage& shot, const RECT& meter);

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
  // True once no visible window is named `caption` (the long bound ends a failing test).
  bool WaitUntilGone(const std::string& caption);
  // The sign-in dialog opens at the first showing; its Cancel button leaves the program signed out.
  void CancelSignIn();
  // The window's pixels, taken again until `ready` holds for them (the long bound ends a failing test).
  std::optional<orvatest::RgbImage> ShotWhen(const std::function<bool(const orvatest::RgbImage&)>& ready);
  // The exit status, waiting with the long bound; -1 when it did not end.
  int ExitStatus();
  // Clicks the middle of a place of a window (the main window when none is named).
  void ClickAt(const RECT& place, const std::string& window = {});

  orvatest::XvfbDisplay display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace desktoptest
