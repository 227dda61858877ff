/*
 * Checks that the guard enters the lock only when its thread is not already the owner, and that
 * the owner id returns to 0 after release.
 */
#include "common/owned_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winbase/thread.h"

TEST(OwnedLockTest, NestedGuardsOnOneThreadEnterOnce) {
  COwnedLock lock;
  EXPECT_EQ(lock.GetOwner(), 0u);
  {
    COwnedLockGuard outer(lock);
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
    {
      COwnedLockGuard inner(lock);
      EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
    }
    // The inner guard did not enter, so it must not have released the owner.
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
  }
  EXPECT_EQ(lock.GetOwner(), 0u);
}

TEST(OwnedLockTest, GuardWaitsForAnotherThreadsLock) {
  COwnedLock lock;
  std::atomic<bool> entered{false};
  lock.Lock();
  std::thread other([&] {
    COwnedLockGuard guard(lock);
    entered = true;
  });
  // The pause gives the other thread time to reach its guard; without blocking there, it would
  // have set entered by now.
  Sleep(50);
  EXPECT_FALSE(entered.load());
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.GetOwner(), 0u);
}
