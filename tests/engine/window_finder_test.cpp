// The window finder: the red frame and the repaint that removes it, as the
// screen shows them; the search driven by pointer input the way the
// finder's dialog drives it; the dialog entry without the dialog; and a host
// without a display.
#include "engine/pipeline/window_finder.h"

#include "desktop_fixture.h"

namespace enginetest {
namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kRed = 0xFF0000;

class Screen {
 public:
  explicit Screen(const std::string& display) : pixels_(CaptureScreen(display, kScreenWidth, kScreenHeight)) {}
  bool captured() const { return !pixels_.empty(); }
  std::uint32_t At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * kScreenWidth + x) * 3;
    return (pixels_[at] << 16) | (pixels_[at + 1] << 8) | pixels_[at + 2];
  }
  // How many pixels from (x, y) on, stepping by (dx, dy), have `colour`.
  int Run(int x, int y, int dx, int dy, std::uint32_t colour) const {
    int count = 0;
    for (; x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight && At(x, y) == colour; x += dx, y += dy) ++count;
    return count;
  }
  // Whether every pixel of the rectangle has `colour`.
  bool Filled(int left, int top, int width, int height, std::uint32_t colour) const {
    for (int y = top; y < top + height; ++y) {
      if (Run(left, y, 1, 0, colour) < width) return false;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> pixels_;
};

class DesktopHighlightTest : public DesktopTest {};

TEST_F(DesktopHighlightTest, TheFrameIsSixteenRedPixelsAlongTheEdgeAndARepaintRemovesIt) {
  const int left = 20, top = 30, width = 100, height = 80;
  const XWindow window = MakeShown(left, top, width, height, kBlue);
  engine::WindowFinder_HighlightWindow(window);
  {
    const Screen screen(xvfb_.Name());
    ASSERT_TRUE(screen.captured());
    const int middleX = left + width / 2, middleY = top + height / 2;
    struct Edge {
      const char* side;
      int x, y, dx, dy;
    };
    const Edge edges[] = {
        {"left", left, middleY, 1, 0},
        {"right", left + width - 1, middleY, -1, 0},
        {"top", middleX, top, 0, 1},
        {"bottom", middleX, top + height - 1, 0, -1},
    };
    for (const Edge& e : edges) {
      EXPECT_EQ(screen.Run(e.x, e.y, e.dx, e.dy, kRed), 16) << e.side;
      EXPECT_EQ(screen.At(e.x + 16 * e.dx, e.y + 16 * e.dy), kBlue) << e.side;
    }
    EXPECT_TRUE(screen.Filled(left + 16, top + 16, width - 32, height - 32, kBlue));
  }
  engine::WindowFinder_RefreshWindow(window);
  EXPECT_TRUE(Screen(xvfb_.Name()).Filled(left, top, width, height, kBlue)) << "the repaint leaves a frame";
  // No window: nothing is drawn; the whole desktop repaints without error.
  engine::WindowFinder_HighlightWindow(0);
  engine::WindowFinder_RefreshWindow(0);
  // A window that is gone is neither drawn on nor an error.
  desktop_->Destroy(window);
  engine::WindowFinder_HighlightWindow(window);
  engine::WindowFinder_RefreshWindow(window);
  const Screen after(xvfb_.Name());
  ASSERT_TRUE(after.captured());
  EXPECT_EQ(after.Run(left, top + height / 2, 1, 0, kRed), 0);
}

class DesktopSearchTest : public DesktopTest {
 protected:
  void TearDown() override {
    engine::EndWindowSearch();
    DesktopTest::TearDown();
  }
  // Moves the pointer as the operator would and lets the finder take the input.
  void MoveTo(int x, int y) {
    ASSERT_EQ(orvatest::RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)), 0);
    EXPECT_TRUE(engine::HandleWindowSearchEvents());
  }
};

TEST_F(DesktopSearchTest, ThePointerFindsChildWindowsOnlyAndTheEndReleasesIt) {
  // An application window with two child controls, and the finder's own window with one.
  const XWindow application = MakeShown(10, 10, 200, 150, kBlue);
  const XWindow first = MakeShown(20, 20, 60, 50, kGreen, application);    // at (30, 30) on the screen
  const XWindow second = MakeShown(110, 20, 60, 50, kGreen, application);  // at (120, 30)
  const XWindow finder = MakeShown(230, 10, 80, 80, kGrey);
  MakeShown(20, 20, 40, 40, kGrey, finder);  // the finder tool, at (250, 30)
  const RECT tool{250, 30, 290, 70};

  ASSERT_TRUE(engine::BeginWindowSearch(finder, &tool));
  EXPECT_TRUE(engine::IsSearchingForWindow());
  EXPECT_FALSE(engine::BeginWindowSearch(finder, &tool)) << "one search at a time";
  EXPECT_EQ(orvatest::RunCommandOutput("xdotool getmouselocation").rfind("x:265 y:48 ", 0), 0u);
  EXPECT_FALSE(desktop_->CanGrabPointer()) << "the search holds the pointer";

  MoveTo(50, 50);
  EXPECT_EQ(engine::FoundWindow(), first);
  EXPECT_EQ(Screen(xvfb_.Name()).At(30, 30), kRed) << "the found window is highlighted";

  // Over the application window itself (its parent is the root), over the
  // finder's window and over the finder's tool nothing changes.
  for (const auto& [x, y] : {std::pair{100, 120}, std::pair{300, 80}, std::pair{270, 50}}) {
    MoveTo(x, y);
    EXPECT_EQ(engine::FoundWindow(), first) << x << "," << y;
  }

  MoveTo(150, 50);
  EXPECT_EQ(engine::FoundWindow(), second);
  {
    const Screen screen(xvfb_.Name());
    EXPECT_TRUE(screen.Filled(30, 30, 60, 50, kGreen)) << "the window found before is repainted";
    EXPECT_EQ(screen.At(120, 30), kRed);
  }

  // Releasing the button ends the search; the window found stays.
  ASSERT_EQ(orvatest::RunCommand("xdotool click 1"), 0);
  EXPECT_FALSE(engine::HandleWindowSearchEvents());
  EXPECT_FALSE(engine::IsSearchingForWindow());
  EXPECT_EQ(engine::FoundWindow(), second);
  EXPECT_TRUE(Screen(xvfb_.Name()).Filled(120, 30, 60, 50, kGreen)) << "the end repaints the found window";
  EXPECT_TRUE(desktop_->CanGrabPointer()) << "the end releases the pointer";

  // Without its dialog the finder cannot start; the window found stays.
  EXPECT_EQ(engine::WindowFinder_Start(nullptr), -1);
  EXPECT_NE(LogText().find("WindowFinder_Start -1 1814"), std::string::npos);
  EXPECT_EQ(engine::FoundWindow(), second);
}

// The display goes away while the operator searches: the search ends instead
// of waiting for a button release that never comes.
class DesktopLostTest : public EngineTest {};

TEST_F(DesktopLostTest, ASearchEndsWhenItsDisplayGoes) {
  auto xvfb = std::make_unique<orvatest::XvfbDisplay>(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(xvfb->Started()) << xvfb->Why();
  ScopedEnvironment environment;
  environment.Set("DISPLAY", xvfb->Name());
  ASSERT_TRUE(engine::BeginWindowSearch(0, nullptr));
  EXPECT_TRUE(engine::HandleWindowSearchEvents());
  xvfb.reset();
  EXPECT_FALSE(engine::HandleWindowSearchEvents());
  EXPECT_FALSE(engine::IsSearchingForWindow());
  EXPECT_NE(LogText().find("window search: the display connection was lost"), std::string::npos);
}

// A host without a display (DISPLAY unset): the finder does nothing and says why.
class HeadlessFinderTest : public EngineTest {};

TEST_F(HeadlessFinderTest, ItDoesNothingAndSaysWhy) {
  ScopedEnvironment environment;
  environment.Set("DISPLAY", "");
  const xwindows::WindowId found = engine::FoundWindow();
  EXPECT_FALSE(engine::BeginWindowSearch(0, nullptr));
  EXPECT_FALSE(engine::IsSearchingForWindow());
  EXPECT_FALSE(engine::HandleWindowSearchEvents());
  engine::WindowFinder_HighlightWindow(0x400001);
  engine::WindowFinder_RefreshWindow(0);
  EXPECT_EQ(engine::FoundWindow(), found);
  const std::string log = LogText();
  for (const char* line : {"no desktop display (DISPLAY is not set): no window can be searched for",
                           "no desktop display (DISPLAY is not set): no window is highlighted",
                           "no desktop display (DISPLAY is not set): no window is repainted"}) {
    EXPECT_EQ(Count(log, line), 1) << line;
  }
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

TEST_F(DesktopHighlightTest, TheWindowKeysRefreshExcludeHighlightAndRepaint) {
  const int left = 20, top = 30, width = 100, height = 80;
  const XWindow window = MakeShown(left, top, width, height, kBlue);
  desktop_->SetTitle(window, "Capture me");
  EXPECT_EQ(engine_->SetConfig(L"DeskGrabRefreshWindowList", L""), S_OK);
  ASSERT_EQ(engine_->GetNumberOfWindows(), 1);

  engine_->SetConfig(L"DeskGrabWindowIndexHighlight", L"0");
  EXPECT_EQ(Screen(xvfb_.Name()).Run(left, top + height / 2, 1, 0, kRed), 16);
  engine_->SetConfig(L"DeskGrabRefreshWindow", L"5");  // the value selects nothing: entry 0 is repainted
  EXPECT_TRUE(Screen(xvfb_.Name()).Filled(left, top, width, height, kBlue));
  engine_->SetConfig(L"DeskGrabWindowIndexHighlight", L"3");
  EXPECT_EQ(engine_->Settings().m_captureWindowIndex, 3) << "stored, though outside the list";
  EXPECT_TRUE(Screen(xvfb_.Name()).Filled(left, top, width, height, kBlue)) << "nothing highlighted";

  engine_->SetConfig(L"DeskGrabWindow", std::to_wstring(window).c_str());
  EXPECT_EQ(engine_->Settings().m_captureWindow, static_cast<int>(window));
  EXPECT_EQ(engine_->Settings().m_captureWindowIndex, -1) << "the handle names the window now";

  engine_->SetConfig(L"DeskGrabExcludeOwnApplicationWindow", L"Capture");
  EXPECT_EQ(engine_->GetNumberOfWindows(), 1) << "counts at the next refresh";
  engine_->SetConfig(L"DeskGrabRefreshWindowList", L"");
  EXPECT_EQ(engine_->GetNumberOfWindows(), 0);

  // The finder's dialog cannot be shown here: the found window (none) is taken all the same.
  EXPECT_EQ(engine_->SetConfig(L"DeskGrabWindowSelect", L"1"), S_OK);
  EXPECT_EQ(engine_->Settings().m_captureWindowMode, 4);
  EXPECT_EQ(engine_->Settings().m_captureWindow, static_cast<int>(engine::FoundWindow()));
  EXPECT_EQ(engine_->SetConfig(L"DeskGrabWindowSelect", L"0"), S_OK);
}

}  // namespace
}  // namespace enginetest
