/*
 * Checks how the next track to send is picked from the heads of the track queues. Each case runs
 * one set of heads through two functions: TracksReady says whether sending may go on at all, and
 * ChooseTrack gives the index of the track to send, or -1 for none.
 */
#include "core/plugins/rtmppush/sink/interleave_choice.h"

#include <gtest/gtest.h>

namespace {

// The fields in order: active, ended, has data, decode time of the head unit.
constexpr TrackHead Data(LONGLONG dts) { return {true, false, true, dts}; }
// Active, not ended and without a known next time: this is the state that makes TracksReady answer
// false.
constexpr TrackHead kEmpty{true, false, false, 0};
constexpr TrackHead kInactiveEmpty{false, false, false, 0};
constexpr TrackHead kInactiveWithData{false, false, true, 5};
constexpr TrackHead kEndedEmpty{true, true, false, 0};
constexpr TrackHead kEndedWithData{true, true, true, 70};
// An empty track whose next unit decodes at `dts` at the earliest.
constexpr TrackHead NextAt(LONGLONG dts) { return {true, false, false, 0, dts}; }

// The two answers have to be read together. With {Data(40), kEmpty} the choice is 0 although the
// tracks are not ready, and with NextAt(39) they are ready but the choice is -1.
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
      {"an empty track whose next unit comes later lets the other go", {Data(40), NextAt(61)}, true, 0},
      {"an empty track whose next unit may come first holds the other", {Data(40), NextAt(39)}, true, -1},
      {"at equal times an empty track added first holds the other", {NextAt(40), Data(40)}, true, -1},
      {"at equal times an empty track added later does not", {Data(40), NextAt(40)}, true, 0},
      {"the earliest head is the one weighed", {Data(50), Data(30), NextAt(40)}, true, 1},
      {"an inactive empty track's next time is not weighed", {Data(40), {false, false, false, 0, 10}}, true, 0},
      {"no tracks", {}, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TracksReady(c.tracks), c.ready) << c.name;
    EXPECT_EQ(ChooseTrack(c.tracks), c.chosen) << c.name;
  }
}

}  // namespace
