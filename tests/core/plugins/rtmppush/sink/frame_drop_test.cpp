#include "core/plugins/rtmppush/sink/frame_drop.h"

#include <gtest/gtest.h>

#include <string>

#include "writer/track_format.h"

namespace {

// A queue spelled one letter per unit, oldest first: I sync, P, B a
// disposable B (no picture refers to it), R a reference B (the middle of a
// B pyramid), C a configuration unit (sync, marker), b a B unit with marker,
// ? another type.
class Queue {
 public:
  explicit Queue(const std::string& units) {
    for (char letter : units) {
      BS::MediaPacket* unit = BS::NewMediaPacket(1, 0, 0, 0);
      unit->data[0] = static_cast<BYTE>(letter);
      unit->frame_type = letter == 'P'                                   ? BS::kFrameP
                         : letter == 'B' || letter == 'R' || letter == 'b' ? BS::kFrameB
                         : letter == '?'                                   ? BS::kFrameUnknown
                                                                           : BS::kFrameSync;
      unit->disposable = letter == 'B' ? 1 : 0;
      unit->marker = letter == 'C' || letter == 'b' ? 1 : 0;
      units_.push_back(unit);
    }
  }
  ~Queue() { BS::ClearPacketQueue(units_); }
  std::deque<BS::MediaPacket*>& units() { return units_; }
  std::string Letters() const {
    std::string letters;
    for (const BS::MediaPacket* unit : units_) letters += static_cast<char>(unit->data[0]);
    return letters;
  }

 private:
  std::deque<BS::MediaPacket*> units_;
};

std::string Repeat(const std::string& group, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += group;
  return text;
}

TEST(FrameDropTest, OverflowThresholds) {
  struct Case {
    LONG kind;
    int queued;
    bool heavy;
    bool overflows;
  } cases[] = {
      {BS::kTrackVideo, 150, false, false}, {BS::kTrackVideo, 151, false, true},
      {BS::kTrackVideo, 3, true, true},     {BS::kTrackAudio, 400, false, false},
      {BS::kTrackAudio, 401, false, true},  {BS::kTrackAudio, 3, true, false},
      {BS::kTrackOther, 1000, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackOverflows(c.kind, c.queued, c.heavy), c.overflows) << c.kind << " " << c.queued << " " << c.heavy;
  }
}

TEST(FrameDropTest, PlanByQueueLength) {
  struct Case {
    int queued;
    bool heavy;
    int level;
    int budget;
  } cases[] = {
      {151, false, kDropLight, 25},     {180, false, kDropLight, 25},     {200, false, kDropLight, 25},
      {201, false, kDropHeavy, 50},     {300, false, kDropHeavy, 50},     {301, false, kDropHeavy, 100},
      {400, false, kDropHeavy, 100},    {401, false, kDropEmergency, 200}, {450, false, kDropEmergency, 200},
      {450, true, kDropHeavy, 0},
  };
  for (const Case& c : cases) {
    const VideoDropPlan plan = ChooseVideoDropPlan(c.queued, c.heavy);
    EXPECT_EQ(plan.level, c.level) << c.queued;
    EXPECT_EQ(plan.budget, c.budget) << c.queued;
  }
}

TEST(FrameDropTest, LightDropTakesOnlyDisposablePicturesUpToTheBudget) {
  // 180 units: B-pyramid groups of I P R B B; the reference B pictures (R) stay.
  Queue queue(Repeat("IPRBB", 36));
  int level = -1;
  const int dropped = DropVideoUnits(queue.units(), ChooseVideoDropPlan(180, false), false, &level);
  EXPECT_EQ(dropped, 25);
  EXPECT_EQ(level, kDropIdle);  // the walk ended at the sync unit after the 25th B
  // 12 whole groups lost their 2 disposable B units, the 13th its first one; the rest is untouched.
  EXPECT_EQ(queue.Letters(), Repeat("IPR", 12) + "IPRB" + Repeat("IPRBB", 23));
}

TEST(FrameDropTest, EmergencyDropTakesEverythingUpToTheNextSyncUnitAfterTheBudget) {
  // 450 units: groups of I and 29 P/B units; the budget of 200 runs out in the 7th group.
  Queue queue(Repeat("I" + Repeat("PB", 14) + "P", 15));
  int level = -1;
  const int dropped = DropVideoUnits(queue.units(), ChooseVideoDropPlan(450, false), false, &level);
  EXPECT_EQ(dropped, 210);  // 7 whole groups of 30: the budget is passed inside the 7th
  EXPECT_EQ(level, kDropIdle);
  EXPECT_EQ(queue.Letters(), Repeat("I" + Repeat("PB", 14) + "P", 8));
}

TEST(FrameDropTest, HeavyLevelOnEntryDropsPAndBUpToTheNextSyncUnit) {
  Queue queue("PRBBPRBBIPB");
  int level = -1;
  EXPECT_EQ(DropVideoUnits(queue.units(), ChooseVideoDropPlan(10, true), true, &level), 8);
  EXPECT_EQ(level, kDropIdle);
  EXPECT_EQ(queue.Letters(), "IPB");
}

TEST(FrameDropTest, ConfigurationAndUnknownUnitsAreNeverDropped) {
  Queue queue("PbP?BPCIP");
  int level = -1;
  // Level 4 with budget left drops sync, P and B units, but no unit with the
  // marker (the configuration unit is a sync unit) and no unit of another type.
  EXPECT_EQ(DropVideoUnits(queue.units(), {kDropEmergency, 200}, false, &level), 6);
  EXPECT_EQ(queue.Letters(), "b?C");
  EXPECT_EQ(level, kDropEmergency);  // no sync unit reached with the budget spent
}

TEST(FrameDropTest, AudioBudgetAndMarkers) {
  struct Case {
    int queued;
    int budget;
  } cases[] = {{401, 1}, {420, 20}, {450, 50}, {600, 50}, {400, 0}};
  for (const Case& c : cases) EXPECT_EQ(AudioDropBudget(c.queued), c.budget) << c.queued;

  Queue queue("CIICII");
  EXPECT_EQ(DropAudioUnits(queue.units(), 3), 3);
  EXPECT_EQ(queue.Letters(), "CCI");
}

}  // namespace
