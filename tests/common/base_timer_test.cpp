/*
 * Checks the timer's readings against a tick counter the test moves by hand, so elapsed times can
 * be compared exactly. FakeClockTimer gives the timer a callback that reads its atomic tick, and
 * tests change that tick between Start, Reset, Stop and GetTime. The last test uses the default
 * clock and can only check that readings grow.
 */
#include "common/base_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "log_capture.h"
#include "winbase/thread.h"

using ::testing::HasSubstr;

namespace {

// Polls until the condition holds or about five seconds have passed.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    Sleep(1);
  }
  // One last look, so a condition that turned true during the final sleep still counts.
  return condition();
}

// A timer on a clock the test sets by hand.
struct FakeClockTimer {
  // Must stay declared before timer: members are built in this order, and the timer's callback
  // reads this one through the captured this.
  std::atomic<DWORD> now;
  BS::CBaseTimer timer;

  explicit FakeClockTimer(DWORD start) : now(start), timer([this] { return now.load(); }) {}
};

// Lets a test end the timer the way a derived timer may, without Stop's reset.
class EndingTimer : public BS::CBaseTimer {
 public:
  using BS::CBaseTimer::End;
};

}  // namespace

TEST(BaseTimerTest, ReadsTheTicksThatPassedSinceStart) {
  FakeClockTimer fake(1000);
  EXPECT_FALSE(fake.timer.IsRunning());
  fake.now = 1050;
  EXPECT_EQ(fake.timer.GetTime(), 0);  // not started: no time passes
  fake.timer.Start();
  EXPECT_TRUE(fake.timer.IsRunning());
  EXPECT_EQ(fake.timer.GetTime(), 0);
  fake.now = 1150;
  EXPECT_EQ(fake.timer.GetTime(), 100);
  fake.now = 1154;
  EXPECT_EQ(fake.timer.GetTime(), 104);
  // Reset makes 1154 the new zero point while the timer keeps running, so tick 1160 reads 6.
  fake.timer.Reset();
  EXPECT_EQ(fake.timer.GetTime(), 0);
  fake.now = 1160;
  EXPECT_EQ(fake.timer.GetTime(), 6);
  fake.timer.Stop();
  EXPECT_FALSE(fake.timer.IsRunning());
  fake.now = 1200;
  EXPECT_EQ(fake.timer.GetTime(), 0);
  fake.timer.Start();
  fake.now = 1210;
  EXPECT_EQ(fake.timer.GetTime(), 10);
}

TEST(BaseTimerTest, CounterWrapAdvancesOnePeriodAndIsLogged) {
  commontest::LogCapture log(0);
  // The counter wraps 6 ticks after this start, so moving to 10 gives a signed difference of 10 -
  // 4294967290 = -4294967280. The timer counts 4 for that step, not the modular distance of 16,
  // then goes on as usual: 10 to 15 adds 5 and reads 9.
  FakeClockTimer fake(4294967290u);
  fake.timer.Start();
  fake.now = 10;
  EXPECT_EQ(fake.timer.GetTime(), 4);
  EXPECT_EQ(fake.timer.GetTime(), 4);  // later readings see no further step
  fake.now = 15;
  EXPECT_EQ(fake.timer.GetTime(), 9);
  fake.timer.Stop();
  EXPECT_THAT(log.Text(), HasSubstr("CBaseTimer::TimerUpdateInternal(): Time Difference was -4294967280. "
                                    "curr_timer: 10 prev_timer: 4294967290"));
}

TEST(BaseTimerTest, ReadsInt64MaxOnceEnded) {
  EndingTimer timer;
  timer.Start();
  timer.End();
  EXPECT_EQ(timer.GetTime(), INT64_MAX);
  EXPECT_FALSE(timer.IsRunning());
  // Stop clears the ended state, so the reading drops to 0 and the same timer can start again.
  timer.Stop();
  EXPECT_EQ(timer.GetTime(), 0);
  timer.Start();
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_NE(timer.GetTime(), INT64_MAX);
}

TEST(BaseTimerTest, FollowsTheSystemTickClockByDefault) {
  BS::CBaseTimer timer;
  timer.Start();
  EXPECT_TRUE(Eventually([&] { return timer.GetTime() > 0; }));
  const LONGLONG earlier = timer.GetTime();
  EXPECT_TRUE(Eventually([&] { return timer.GetTime() > earlier; }));
}
