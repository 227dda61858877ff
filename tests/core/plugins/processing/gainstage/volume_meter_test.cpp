// What the volume page shows for a level: the meter position between
// -90.3 dB and full scale, and its colour.
#include "core/plugins/processing/gainstage/volume_meter.h"

#include <gtest/gtest.h>

namespace {

TEST(VolumeMeterTest, LevelsMapOntoTheMeter) {
  const std::pair<LONG, int> cases[] = {
      {32768, 100}, {40000, 100},  // full scale and above
      {16384, 93},                 // -6 dB
      {1608, 71},   {1580, 70},    // either side of the red mark
      {3, 10},      {1, 0},       {0, 0},
  };
  for (const auto& [level, percent] : cases) EXPECT_EQ(MeterPercent(level), percent) << "level " << level;
}

TEST(VolumeMeterTest, TheMeterTurnsRedAt71Percent) {
  EXPECT_EQ(MeterColour(70), 0x008000u);
  EXPECT_EQ(MeterColour(71), 0x0000FFu);
}

}  // namespace
