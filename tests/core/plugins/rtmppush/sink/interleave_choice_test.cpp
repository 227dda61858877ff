#include "core/plugins/rtmppush/sink/interleave_choice.h"

#include <gtest/gtest.h>

namespace {

constexpr TrackHead Data(LONGLONG dts) { return {true, false, true, dts}; }
constexpr TrackHead kEmpty{true, false, false, 0};
constexpr TrackHead kInactiveEmpty{false, false, false, 0};
constexpr TrackHead kInactiveWithData{false, false, true, 5};
constexpr TrackHead kEndedEmpty{true, true, false, 0};
constexpr TrackHead kEndedWithData{true, true, true, 70};

TEST(InterleaveChoiceTest, ReadinessAndChoice) {
  struct Case {
    const char* name;
    std::vector<TrackHead> tracks;
    bool ready;
    int chosen;
  } cases[] = {
      {"both have data: earliest decode time", {Data(40), Data(20)}, true, 1},
      {"equal decode times: the video track added first", {Data(40), Data(40)}, true, 0},
      {"an active track without data holds the other", {Data(40), kEmpty}, false, 0},
      {"an inactive track is skipped: the active one goes alone", {kInactiveEmpty, Data(40)}, true, 1},
      {"an inactive track's queued data is not sent", {kInactiveWithData, Data(40)}, true, 1},
      {"an ended empty track does not hold the other", {Data(40), kEndedEmpty}, true, 0},
      {"an ended track still sends what it holds", {kEndedWithData, Data(90)}, true, 0},
      {"every track ended and drained", {kEndedEmpty, kEndedEmpty}, false, -1},
      {"no tracks", {}, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TracksReady(c.tracks), c.ready) << c.name;
    EXPECT_EQ(ChooseTrack(c.tracks), c.chosen) << c.name;
  }
}

}  // namespace
