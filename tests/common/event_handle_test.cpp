#include "common/event_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winbase/waitable.h"

TEST(EventHandleTest, ManualResetStaysSignalledUntilReset) {
  CEventHandle event(true);
  EXPECT_FALSE(event.Wait(0));
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  ASSERT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventHandleTest, AutoResetReleasesOneWait) {
  CEventHandle event(false);
  ASSERT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventHandleTest, ClosedEventRefusesEverything) {
  CEventHandle event(true);
  event.Close();
  EXPECT_EQ(event.Handle(), nullptr);
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
  event.Close();  // a second close does nothing
}

// The poll of a manual-reset event answers from its own record of the state:
// it must agree with the event itself after any mix of Set and Reset, also when
// they race, and a thread waiting on the handle must still be released.
TEST(EventHandleTest, ManualResetPollAgreesWithTheEventItself) {
  CEventHandle event(true);
  const auto eventIsSet = [&event] { return WaitForSingleObject(event.Handle(), 0) == WAIT_OBJECT_0; };
  for (int round = 0; round < 1000; ++round) {
    std::atomic<int> ready{0};
    const auto race = [&ready](auto change) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      change();
    };
    std::thread setter(race, [&event] { event.Set(); });
    std::thread resetter(race, [&event] { event.Reset(); });
    setter.join();
    resetter.join();
    ASSERT_EQ(event.Wait(0), eventIsSet()) << "round " << round;
  }

  ASSERT_TRUE(event.Reset());
  std::thread waiter([&event] { EXPECT_EQ(WaitForSingleObject(event.Handle(), INFINITE), WAIT_OBJECT_0); });
  ASSERT_TRUE(event.Set());
  waiter.join();
  EXPECT_TRUE(event.Wait(0));
}
