// The level meters: levels to meter values, the fall-back, the drawing and a meter without a window.

#include "controls/vu_meter.h"

#include <gtest/gtest.h>

#include "controls/level_scale.h"
#include "ui/dialogs.h"
#include "winbase/message.h"

namespace desktoptest {
namespace {

using tavoran::CVuMeterCtrl;
using tavoran::LevelToMeterValue;

TEST(LevelScaleTest, LevelsBecomeDecibelsAboveTheFloor) {
  for (int level = 0; level <= 105; ++level) EXPECT_EQ(LevelToMeterValue(level), 0) << level;
  const std::pair<int, int> cases[] = {{106, 1}, {1000, 39}, {10000, 79}, {32767, 99}, {32768, 100}, {65536, 111}};
  for (const auto& [level, value] : cases) EXPECT_EQ(LevelToMeterValue(level), value) << level;
}

class VuMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVuMeterCtrl::RegisterClass();
    window_ =
        CreateWindowExW(0, tavoran::kVuMeterClass, L"", WS_POPUP, 0, 0, 14, 104, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
    meter_.m_bVertical = true;
    meter_.SubclassWindow(window_);
  }
  void TearDown() override { DestroyWindow(window_); }

  // The off-screen image's pixel as red, green, blue.
  std::array<int, 3> At(int x, int y) const {
    const COLORREF c = GetPixel(meter_.m_dcMem, x, y);
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)};
  }
  bool Black(int y) const { return At(6, y) == std::array<int, 3>{0, 0, 0}; }
  bool Reddish(int y) const { return At(6, y)[0] > 200 && At(6, y)[1] < 60; }
  bool Greenish(int y) const { return At(6, y)[1] > 200 && At(6, y)[0] < 60; }

  HWND window_ = nullptr;
  CVuMeterCtrl meter_;
};

// 14 x 104 pixels: inside the frame 10 x 100, blocks every 7 rows with 5 filled,
// counted from the bottom; red at the top, green at the bottom.
TEST_F(VuMeterTest, AVerticalMeterDrawsBlocksOfItsValue) {
  meter_.SetValue(100);
  EXPECT_EQ(At(0, 0), (std::array<int, 3>{160, 160, 160}));     // the frame: shadow at the top and left
  EXPECT_EQ(At(13, 103), (std::array<int, 3>{255, 255, 255}));  // highlight at the bottom and right
  EXPECT_EQ(At(0, 50), (std::array<int, 3>{160, 160, 160}));
  EXPECT_EQ(At(13, 50), (std::array<int, 3>{255, 255, 255}));
  EXPECT_TRUE(Black(4));  // above the top block
  for (int y = 5; y <= 9; ++y) EXPECT_TRUE(Reddish(y)) << y;
  EXPECT_TRUE(Black(10));
  EXPECT_TRUE(Black(11));
  for (int y = 96; y <= 100; ++y) EXPECT_TRUE(Greenish(y)) << y;
  EXPECT_TRUE(Black(101));
  meter_.SetValue(39);  // the bar ends at row 63: the top block starts at 68
  EXPECT_TRUE(Black(67));
  EXPECT_FALSE(Black(68));
  meter_.SetValue(0);
  for (int y = 2; y < 102; ++y) EXPECT_TRUE(Black(y)) << y;
}

TEST_F(VuMeterTest, TheWindowShowsTheImageWhenItPaints) {
  meter_.SetValue(100);
  ui::PumpWaitingMessages();
  winbase::WindowFrame frame;
  ASSERT_TRUE(winbase::GetWindowFrame(window_, &frame));
  ASSERT_EQ(frame.width, 14);
  const BYTE* pixel = &frame.pixels[(5 * 14 + 6) * 4];
  EXPECT_EQ((std::array<int, 3>{pixel[2], pixel[1], pixel[0]}), At(6, 5));
}

TEST_F(VuMeterTest, WithoutNewValuesTheBarFallsBack) {
  const auto fall = [&](int from) {
    meter_.SetValue(from);
    std::vector<int> values;
    while (meter_.m_nValue > 0 && values.size() < 100) {
      SendMessageW(window_, WM_TIMER, tavoran::kFallBackTimer, 0);
      values.push_back(meter_.m_nValue);
    }
    return values;
  };
  const std::vector<int> fromFull = fall(100);
  ASSERT_GE(fromFull.size(), 4u);
  EXPECT_EQ(std::vector<int>(fromFull.begin(), fromFull.begin() + 4), (std::vector<int>{90, 81, 73, 66}));
  EXPECT_EQ(fromFull.size(), 36u);
  EXPECT_EQ(fall(5), (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_GE(winbase::NextTimerDelay(), 0);  // runs until a tick below 0
  SendMessageW(window_, WM_TIMER, tavoran::kFallBackTimer, 0);
  EXPECT_EQ(meter_.m_nValue, 0);
  EXPECT_EQ(winbase::NextTimerDelay(), -1);
}

// A value handed from the level thread starts the fall-back timer, or kills it for 0.
TEST_F(VuMeterTest, APostedValueStartsOrKillsTheTimer) {
  CVuMeterCtrl::PostValue(window_, LevelToMeterValue(106));
  ui::PumpWaitingMessages();
  EXPECT_EQ(meter_.m_nValue, 1);
  EXPECT_GE(winbase::NextTimerDelay(), 0);
  CVuMeterCtrl::PostValue(window_, LevelToMeterValue(105));
  ui::PumpWaitingMessages();
  EXPECT_EQ(meter_.m_nValue, 0);
  EXPECT_EQ(winbase::NextTimerDelay(), -1);
}

TEST(VuMeterWithoutWindowTest, KeepsItsValueAndDrawsNothing) {
  CVuMeterCtrl meter;
  meter.SetValue(42);
  EXPECT_EQ(meter.m_nValue, 42);
  EXPECT_EQ(meter.UpdateMeter(), -1);
  EXPECT_EQ(meter.m_dcMem, nullptr);
}

}  // namespace
}  // namespace desktoptest
