#include "core/plugins/tspush/sink/decode_time_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Times {
  LONGLONG dts;
  LONGLONG pts;
};

std::vector<Times> Bridge(const std::vector<Times>& source) {
  DecodeTimeBridge bridge;
  std::vector<Times> written;
  for (const Times& times : source) {
    BS::MediaPacket unit{};
    unit.dts = times.dts;
    unit.pts = times.pts;
    bridge.Apply(&unit);
    written.push_back({unit.dts, unit.pts});
  }
  return written;
}

MATCHER(SameTimes, "") {
  return std::get<0>(arg).dts == std::get<1>(arg).dts && std::get<0>(arg).pts == std::get<1>(arg).pts;
}

// A source restarting from 0 goes on from the last written time: the first
// unit after the jump carries that time once more, the next ones follow it.
TEST(DecodeTimeBridgeTest, ABackwardJumpContinuesFromTheLastWrittenTime) {
  const std::vector<Times> written = Bridge({{0, 40}, {40, 80}, {80, 120}, {0, 40}, {40, 80}, {80, BS::kNoTime}});
  const std::vector<Times> expected = {{0, 40}, {40, 80}, {80, 120}, {80, 120}, {120, 160}, {160, BS::kNoTime}};
  EXPECT_THAT(written, ::testing::Pointwise(SameTimes(), expected));
}

TEST(DecodeTimeBridgeTest, ForwardJumpsAndUntimedUnitsStayAsTheyAre) {
  const std::vector<Times> written = Bridge({{0, 0}, {40, 40}, {5000, 5000}, {BS::kNoTime, BS::kNoTime}, {5040, 5040}});
  const std::vector<Times> expected = {{0, 0}, {40, 40}, {5000, 5000}, {BS::kNoTime, BS::kNoTime}, {5040, 5040}};
  EXPECT_THAT(written, ::testing::Pointwise(SameTimes(), expected));
}

}  // namespace
