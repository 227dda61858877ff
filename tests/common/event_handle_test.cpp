#include "common/event_handle.h"

#include <gtest/gtest.h>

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
