// The program itself on a display of its own: its window, its dark look, the
// engine in its slot, the system menu's About box, the exit, and the level
// meters standing at the fake engine's levels, read from screenshots.

#include <algorithm>
#include <chrono>
#include <fstream>

#include "screen_fixture.h"
#include "support/wait_until.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using TavoranScreenTest = ScreenTest;

bool IsBackground(const orvatest::RgbImage& shot, int x, int y) {
  const uint8_t* p = shot.At(x, y);
  return p[0] == 0x2D && p[1] == 0x2D && p[2] == 0x2D;
}

TEST_F(TavoranScreenTest, TheWindowHostsTheEngineAndEndsThroughExit) {
  RegisterRealEngine();
  Start();
  CancelSignIn();
  const RECT client = Pixels(0, 0, 579, 375);
  EXPECT_EQ(width_, client.right);
  EXPECT_EQ(height_, client.bottom);
  const std::pair<int, int> free[] = {
      {5, height_ - 8}, {width_ / 2, height_ - 8}, {width_ - 6, height_ - 8}, {width_ - 6, height_ / 2}};
  const auto shot = ShotWhen([&](const orvatest::RgbImage& image) {
    return std::all_of(std::begin(free), std::end(free),
                       [&](auto at) { return IsBackground(image, at.first, at.second); });
  });
  ASSERT_TRUE(shot);
  for (const auto& [x, y] : free) EXPECT_TRUE(IsBackground(*shot, x, y)) << x << "," << y;
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    return orvatest::ReadFileText(dir_.path() / "engine.log").find("Plugin: InitDialog") != std::string::npos;
  }));

  // Alt+Space opens the system menu (a new window of the program's); its last entry is "About".
  display_.Xdotool("mousemove 0 0");  // no tooltip shows meanwhile
  display_.Xdotool("windowfocus --sync " + window_);
  const std::string before = display_.XdotoolOutput("search --onlyvisible --name '^Tavoran$'");
  display_.Xdotool("key --window " + window_ + " alt+space");
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    return display_.XdotoolOutput("search --onlyvisible --name '^Tavoran$'") != before;
  })) << "no system menu";
  display_.Xdotool("key Up Return");
  std::string about;
  const bool opened = orvatest::WaitUntil([&] {
    about = display_.XdotoolOutput("search --name '^About Tavoran$'");
    return !about.empty();
  });
  EXPECT_TRUE(opened) << "no About box";
  if (opened) {
    about = about.substr(0, about.find('\n'));
    ClickAt(Pixels(178, 72, 50, 14), about);
    EXPECT_TRUE(orvatest::WaitUntil([&] { return display_.XdotoolOutput("search --name '^About Tavoran$'").empty(); }));
  }
  ClickAt(Pixels(232, 294, 50, 14));  // Exit
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_NE(orvatest::ReadFileText(dir_.path() / "tavoran-program.log").find("App Exit"), std::string::npos);
  // Every key the start sets is one the engine knows.
  const std::string engineLog = orvatest::ReadFileText(dir_.path() / "engine.log");
  EXPECT_NE(engineLog.find("SetConfig: StartStreamingWithAllSinks"), std::string::npos);
  EXPECT_EQ(engineLog.find("not found!"), std::string::npos);
}

TEST_F(TavoranScreenTest, TheMetersStandAtTheEnginesLevels) {
  const auto levels = dir_.path() / "levels";
  std::ofstream(levels) << "32768 1000\n";
  setenv("ORVA_FAKE_ENGINE_LEVELS", levels.c_str(), 1);
  Start();
  unsetenv("ORVA_FAKE_ENGINE_LEVELS");
  CancelSignIn();
  const RECT meters[2] = {Pixels(331, 20, 6, 240), Pixels(339, 20, 6, 240)};
  // Inside the frame the bar ends at bottom - value% of the height; the top block starts within one pitch below.
  const auto expectedTop = [&](const RECT& meter, int value) {
    const int inner = meter.bottom - meter.top - 4;
    return meter.bottom - 2 - MulDiv(value, inner, 100);
  };
  const int pitch = MulDiv(meters[0].right - meters[0].left - 4, 2, 3);
  const auto standing = [&](const orvatest::RgbImage& shot) {
    const int top0 = TopOfBar(shot, meters[0]), top1 = TopOfBar(shot, meters[1]);
    return top0 >= expectedTop(meters[0], 100) && top0 < expectedTop(meters[0], 100) + pitch &&
           top1 >= expectedTop(meters[1], 39) && top1 < expectedTop(meters[1], 39) + pitch;
  };
  auto shot = ShotWhen(standing);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(standing(*shot)) << TopOfBar(*shot, meters[0]) << " " << TopOfBar(*shot, meters[1]);
  const uint8_t* top = shot->At((meters[0].left + meters[0].right) / 2, TopOfBar(*shot, meters[0]) + 1);
  EXPECT_GT(top[0], 200) << "red at the top";
  std::ofstream(levels) << "0 0\n";
  const auto zeroAt = std::chrono::steady_clock::now();
  shot = ShotWhen([&](const orvatest::RgbImage& image) {
    return TopOfBar(image, meters[0]) == -1 && TopOfBar(image, meters[1]) == -1;
  });
  ASSERT_TRUE(shot);
  EXPECT_EQ(TopOfBar(*shot, meters[0]), -1);
  EXPECT_EQ(TopOfBar(*shot, meters[1]), -1);
  std::printf(
      "the meters were empty %lld ms after the levels became 0\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - zeroAt).count()));
  display_.Xdotool("windowfocus --sync " + window_);
  display_.Xdotool("key --window " + window_ + " Escape");
  EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
}  // namespace desktoptest
