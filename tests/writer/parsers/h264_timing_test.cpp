/*
 * Checks that H264FrameRate turns VUI tick fields into frames per second and answers 25 where they
 * give no usable rate.
 */
#include "writer/parsers/h264_timing.h"

#include <gtest/gtest.h>

namespace {

TEST(H264TimingTest, FrameRateFromVuiTiming) {
  struct Case {
    uint32_t numUnitsInTick;
    uint32_t timeScale;
    double frameRate;
  };
  // A frame lasts two ticks: 120 / (2 * 1) = 60. 1000 / 2000 = 0.5 is too low and gives 25.
  const Case cases[] = {
      {1001, 60000, 29.97}, {1001, 48000, 23.976}, {1001, 120000, 59.94}, {1001, 30000, 30000 / 2002.0},
      {1, 50, 25.0},        {1, 120, 60.0},        {0, 50, 25.0},         {1, 0, 25.0},
      {1000, 1000, 25.0}};
  for (const Case& c : cases) {
    H264SPS sps;
    sps.timing_info_present_flag = 1;
    sps.num_units_in_tick = c.numUnitsInTick;
    sps.time_scale = c.timeScale;
    EXPECT_DOUBLE_EQ(H264FrameRate(sps), c.frameRate) << c.numUnitsInTick << "/" << c.timeScale;
  }
  EXPECT_EQ(H264FrameRate(H264SPS{}), 25.0);
}

}  // namespace
