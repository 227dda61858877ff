/*
 * Checks Win32 critical sections and Interlocked calls by their visible effects: who may enter a
 * section, what a call returns and what it leaves in memory. Ownership is probed from a
 * short-lived second thread, since the owner itself would simply re-enter. The threaded tests let
 * several threads update shared counters and compare the totals after joining, so a lost update
 * shows up as a smaller sum.
 */
#include "winbase/sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

// The try has to run on another thread, because the owner's own try would succeed by re-entry. A
// successful probe leaves at once, so the section ends up as it was found, and join orders the
// write to `entered` before the return reads it.
bool TryEnterFromOtherThread(CRITICAL_SECTION& section) {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(&section) != FALSE;
    if (entered) LeaveCriticalSection(&section);
  }).join();
  return entered;
}

TEST(CriticalSection, OwnerMayReenterAndOthersWaitUntilLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The successful try is a second entry, so two leaves are needed before another thread gets in.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  EXPECT_FALSE(TryEnterFromOtherThread(section));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(TryEnterFromOtherThread(section)) << "still held once";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(TryEnterFromOtherThread(section));
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesThreads) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&section);
        // A plain, non-atomic update: only the section keeps two threads from reading the same old
        // value. 4 threads with 20000 rounds each give 80000.
        counter = counter + 1;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&section);
}

// Two sections with the Win32 life cycle, as an owning class keeps them.
struct SectionPair {
  SectionPair() {
    InitializeCriticalSection(&first);
    InitializeCriticalSection(&second);
  }
  ~SectionPair() {
    DeleteCriticalSection(&second);
    DeleteCriticalSection(&first);
  }
  CRITICAL_SECTION first;
  CRITICAL_SECTION second;
};

void EnterNested(CRITICAL_SECTION& outer, CRITICAL_SECTION& inner) {
  EnterCriticalSection(&outer);
  EnterCriticalSection(&inner);
  LeaveCriticalSection(&inner);
  LeaveCriticalSection(&outer);
}

// New sections in the storage of deleted ones are other locks: taking them in
// the opposite order is no lock-order inversion (ThreadSanitizer halts on one).
TEST(CriticalSection, DeletedSectionsLeaveNoLockOrderBehind) {
  std::optional<SectionPair> pair;
  pair.emplace();
  EnterNested(pair->first, pair->second);
  const void* firstAddress = &pair->first;
  // emplace destroys the old pair, deleting both sections, before it builds the new one in the
  // same storage. The address check below confirms that the memory really is reused.
  pair.emplace();
  ASSERT_EQ(&pair->first, firstAddress);
  EnterNested(pair->second, pair->first);
}

TEST(Interlocked, ReturnValuesFollowTheContract) {
  LONG volatile value = 5;
  // Increment and decrement return the new value, the exchange forms the old one. The value goes
  // 5, 6, 5, 9, 5, stays 5 on the failed compare, then becomes 7.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 3), 5) << "no match: unchanged";
  EXPECT_EQ(value, 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 5), 5);
  EXPECT_EQ(value, 7);

  LONG volatile top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u)) << "wraps like the hardware";
}

TEST(Interlocked, SixtyFourBitAndPointerForms) {
  // All 32 low bits are set, so the increment must carry into the upper half; a 32-bit operation
  // would give 0.
  LONGLONG volatile value = 0xFFFFFFFFLL;
  EXPECT_EQ(InterlockedIncrement64(&value), 0x100000000LL);
  EXPECT_EQ(InterlockedDecrement64(&value), 0xFFFFFFFFLL);
  EXPECT_EQ(InterlockedExchangeAdd64(&value, 0x100000000LL), 0xFFFFFFFFLL);
  EXPECT_EQ(InterlockedExchange64(&value, -1), 0x1FFFFFFFFLL);
  EXPECT_EQ(InterlockedCompareExchange64(&value, 2, 0), -1);
  EXPECT_EQ(InterlockedCompareExchange64(&value, 2, -1), -1);
  EXPECT_EQ(value, 2);

  int a = 0, b = 0;
  PVOID volatile pointer = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
  EXPECT_EQ(pointer, &a);
  // The comparand matches now, so &b is stored although the old &a is returned; the next exchange
  // hands &b back.
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
  EXPECT_EQ(pointer, nullptr);
}

TEST(Interlocked, ConcurrentIncrementsAreNotLost) {
  LONG volatile counter = 0;
  LONGLONG volatile wide = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd64(&wide, 2);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 200000);
  EXPECT_EQ(wide, 400000);
}

}  // namespace
