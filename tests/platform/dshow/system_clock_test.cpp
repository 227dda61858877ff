// The graph's reference clock: monotonic time and its advises.
#include <gtest/gtest.h>

#include "dshow/system_clock.h"
#include "graph_fixture.h"
#include "winbase/handle.h"
#include "winbase/waitable.h"

namespace dshowtest {
namespace {

// REFERENCE_TIME counts units of 100 ns, so 10,000 make a millisecond.
constexpr REFERENCE_TIME kMillisecond = 10'000;

class SystemClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* created = new dshow::CSystemClock(nullptr);
    // The query gives the test its reference, which the smart pointer takes over, so nothing here
    // deletes the clock.
    ASSERT_SUCCEEDED(created->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock)));
  }
  REFERENCE_TIME Now() {
    REFERENCE_TIME now = 0;
    // The result is not checked, since a clock may answer S_FALSE when the time has not moved
    // since the last call.
    clock->GetTime(&now);
    return now;
  }
  CComPtr<IReferenceClock> clock;
};

TEST_F(SystemClockTest, TimeNeverGoesBack) {
  REFERENCE_TIME previous = Now();
  for (int i = 0; i < 1000; ++i) {
    const REFERENCE_TIME now = Now();
    // Equal readings are allowed, as two calls can fall within one tick.
    ASSERT_GE(now, previous);
    previous = now;
  }
  EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
}

TEST_F(SystemClockTest, AdviseTimeSignalsTheEventOnceTheTimeIsReached) {
  // An auto-reset event: the first wait consumes the signal, so the second wait below can end only
  // through the second advise.
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME base = Now();
  ASSERT_EQ(clock->AdviseTime(base, 20 * kMillisecond, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  ASSERT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
  // The due time is the sum of both arguments, base + 200,000 units. Waking any earlier would fail
  // here.
  EXPECT_GE(Now(), base + 20 * kMillisecond);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);  // a one-shot advise is gone once signalled

  // A time already passed signals at once.
  ASSERT_EQ(clock->AdviseTime(1, 0, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST_F(SystemClockTest, AdvisePeriodicReleasesTheSemaphoreEveryPeriodUntilUnadvised) {
  // Starts empty with room for 1000 releases, so those that come between the waits are kept and
  // not lost.
  const HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME start = Now();
  ASSERT_EQ(clock->AdvisePeriodic(start, 5 * kMillisecond, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie), S_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(semaphore, 60000), WAIT_OBJECT_0);
  // The releases are due at start, start + 5 ms and start + 10 ms, so the third wait cannot end
  // before two periods have passed.
  EXPECT_GE(Now(), start + 2 * 5 * kMillisecond);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
  // Closed only after Unadvise, so that the clock has no further use for the handle.
  CloseHandle(semaphore);
}

TEST_F(SystemClockTest, RefusesAdvisesItCannotKeep) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto handle = reinterpret_cast<DWORD_PTR>(event);
  DWORD_PTR cookie = 0;
  EXPECT_EQ(clock->AdviseTime(Now(), 0, handle, nullptr), E_POINTER);
  EXPECT_EQ(clock->AdviseTime(Now(), 0, 0, &cookie), E_INVALIDARG);
  // A due time of 0 is refused, while the test above has a time of 1 accepted as already passed.
  EXPECT_EQ(clock->AdviseTime(0, 0, handle, &cookie), E_INVALIDARG);
  // A period of 0 would fall due again without end.
  EXPECT_EQ(clock->AdvisePeriodic(Now(), 0, handle, &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(0, kMillisecond, handle, &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdvisePeriodic(Now(), kMillisecond, 0, &cookie), E_INVALIDARG);
  CloseHandle(event);
}

}  // namespace
}  // namespace dshowtest
