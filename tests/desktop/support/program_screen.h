// The program itself on a display of its own, for screen tests: started as a
// child process with the fake engine registered (or the real one), found by
// its caption, clicked with xdotool at dialog-unit places, and read from
// screenshots; killed at the end when it is still running.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop_fixture.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"
#include "ui/dialogs.h"

extern char** environ;

namespace desktoptest {

// The dialog-unit rectangle in the main window's pixels.
inline RECT DialogPixels(int x, int y, int cx, int cy) {
  return ui::DialogUnitsToPixels(RECT{x, y, x + cx, y + cy}, ui::BaseUnitsFor(L"MS Shell Dlg", 8));
}

class ProgramScreenTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the program's screen tests do not run in the sanitizer builds";
#endif
    ASSERT_TRUE(display_.Started()) << display_.Why();
    display_.UseForGtk();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    DesktopTest::TearDown();
  }

  // Starts the program and waits for its window; its place and size are kept.
  void Start() {
    const std::string program = std::string(ORVA_BUILD_BIN_DIR) + "/Tavoran";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      window_ = display_.XdotoolOutput("search --name '^Tavoran Castwright 4$'");
      return !window_.empty();
    }));
    window_ = window_.substr(0, window_.find('\n'));
    const std::string geometry = display_.XdotoolOutput("getwindowgeometry --shell " + window_);
    const auto value = [&](const std::string& name) {
      const size_t at = geometry.find(name + "=");
      return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    x_ = value("X");
    y_ = value("Y");
    width_ = value("WIDTH");
    height_ = value("HEIGHT");
  }

  // The sign-in dialog opens at the first showing; its Cancel button leaves the program signed out.
  void CancelSignIn() {
    std::string login;
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      login = display_.XdotoolOutput("search --onlyvisible --name '^Login$'");
      return !login.empty();
    })) << "no sign-in dialog";
    login = login.substr(0, login.find('\n'));
    ClickAt(DialogPixels(192, 28, 50, 14), login);
    ASSERT_TRUE(
        orvatest::WaitUntil([&] { return display_.XdotoolOutput("search --onlyvisible --name '^Login$'").empty(); }));
  }

  // The window's pixels, taken again until `ready` holds for them (the long bound ends a failing test).
  std::optional<orvatest::RgbImage> ShotWhen(const std::function<bool(const orvatest::RgbImage&)>& ready) {
    std::optional<orvatest::RgbImage> shot;
    orvatest::WaitUntil([&] {
      shot = display_.Capture(x_, y_, width_, height_);
      return shot && ready(*shot);
    });
    return shot;
  }

  // Clicks (button 1, or 3 for a right click) at a window point.
  void ClickAt(POINT at, int button = 1, const std::string& window = {}) {
    display_.Xdotool("mousemove --window " + (window.empty() ? window_ : window) + " " + std::to_string(at.x) + " " +
                     std::to_string(at.y) + " click " + std::to_string(button));
  }
  void ClickAt(const RECT& place, const std::string& window = {}) {
    ClickAt(POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2}, 1, window);
  }

  orvatest::XvfbDisplay display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace desktoptest
