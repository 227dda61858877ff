// The window selection tests' fixture: a private X server in DISPLAY for the
// test's length and the test's own client on it.
#pragma once

#include <memory>

#include "engine_fixture.h"
#include "http_fixture.h"
#include "support/xvfb_display.h"
#include "test_desktop.h"

namespace enginetest {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 240;

class DesktopTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(xvfb_.Started()) << xvfb_.Why();
    environment_.Set("DISPLAY", xvfb_.Name());
    desktop_ = std::make_unique<TestDesktop>(xvfb_.Name());
    ASSERT_TRUE(desktop_->connected());
  }
  // The test's client closes before the server stops (Xlib ends a process whose server went).
  void TearDown() override {
    desktop_.reset();
    EngineTest::TearDown();
  }

  // A mapped top-level window.
  XWindow MakeShown(int x, int y, int width, int height, std::uint32_t rgb, XWindow parent = 0) {
    const XWindow window = desktop_->Make(x, y, width, height, rgb, parent);
    desktop_->Map(window);
    return window;
  }

  orvatest::XvfbDisplay xvfb_{kScreenWidth, kScreenHeight};
  ScopedEnvironment environment_;
  std::unique_ptr<TestDesktop> desktop_;
};

}  // namespace enginetest
