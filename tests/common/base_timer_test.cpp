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
  return condition();
}

// A timer on a clock the test sets by hand.
struct FakeClockTimer {
  std::atomic<DWORD> now;
  BS::CBaseTimer timer;

  explicit FakeClockTimer(DWORD start) : now(start), timer([this] { return now.load(); }) {}
};

// Lets a test end the timer thread the way Stop does, without Stop's reset.
class ThreadEndingTimer : public BS::CBaseTimer {
 public:
  void EndThread() {
    stop_event_.Set();
    ASSERT_TRUE(Eventually([this] { return !worker_.IsRunning(); }));
  }
};

}  // namespace

TEST(BaseTimerTest, AdvancesByTheTicksThatPassed) {
  FakeClockTimer fake(1000);
  fake.timer.Start();
  EXPECT_TRUE(fake.timer.IsRunning());
  EXPECT_EQ(fake.timer.GetTime(), 0);
  fake.now = 1100;
  EXPECT_TRUE(Eventually([&] { return fake.timer.GetTime() == 100; }));
  fake.now = 1104;
  EXPECT_TRUE(Eventually([&] { return fake.timer.GetTime() == 104; }));
  fake.timer.Reset();
  EXPECT_EQ(fake.timer.GetTime(), 0);
  fake.timer.Stop();
  EXPECT_FALSE(fake.timer.IsRunning());
  EXPECT_EQ(fake.timer.GetTime(), 0);
}

TEST(BaseTimerTest, CounterWrapAdvancesOnePeriodAndIsLogged) {
  commontest::LogCapture log(0);
  FakeClockTimer fake(4294967290u);
  fake.timer.Start();
  fake.now = 10;
  ASSERT_TRUE(Eventually([&] { return fake.timer.GetTime() == 4; }));
  Sleep(20);  // later updates see no further step
  EXPECT_EQ(fake.timer.GetTime(), 4);
  fake.timer.Stop();
  EXPECT_THAT(log.Text(), HasSubstr("CBaseTimer::TimerUpdateInternal(): Time Difference was -4294967280. "
                                    "curr_timer: 10 prev_timer: 4294967290"));
}

TEST(BaseTimerTest, ReadsInt64MaxAfterItsThreadEnded) {
  ThreadEndingTimer timer;
  timer.Start();
  timer.EndThread();
  EXPECT_EQ(timer.GetTime(), INT64_MAX);
  EXPECT_FALSE(timer.IsRunning());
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
