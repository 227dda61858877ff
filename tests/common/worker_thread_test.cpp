#include "common/worker_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "common/event_handle.h"
#include "log_capture.h"
#include "winbase/clock.h"
#include "winbase/thread.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// How long a cooperative thread may take to see its stop: the bound only ends
// a failing test (a lost stop), so it lies far above any loaded run.
constexpr DWORD kStopBoundMs = 120000;

// Runs until its worker is told to stop (or the bound has passed).
struct Cooperative {
  std::atomic<bool> returned{false};
};

void RunUntilStopped(void* context, const WorkerRun& run) {
  const DWORD start = GetTickCount();
  while (run.IsRunning() && GetTickCount() - start < kStopBoundMs) Sleep(1);
  static_cast<Cooperative*>(context)->returned = true;
}

// Ignores the stop request until the test releases it.
struct Stuck {
  CEventHandle release{true};
  CEventHandle finished{true};
};

void RunUntilReleased(void* context, const WorkerRun&) {
  auto* stuck = static_cast<Stuck*>(context);
  stuck->release.Wait(kStopBoundMs);
  stuck->finished.Set();
}

}  // namespace

TEST(WorkerThreadTest, StopWithoutThreadDoesNothing) {
  CWorkerThread worker;
  EXPECT_TRUE(worker.Stop(10));
  EXPECT_FALSE(worker.IsStarted());
  EXPECT_FALSE(worker.IsRunning());
}

TEST(WorkerThreadTest, StopRightAfterStartIsNeverLost) {
  commontest::LogCapture log(5);
  for (int i = 0; i < 20; ++i) {
    static Cooperative procedure;  // outlives the thread even if the stop were lost
    procedure.returned = false;
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start(&RunUntilStopped, &procedure));
    EXPECT_TRUE(worker.IsStarted());
    EXPECT_TRUE(worker.Stop(kStopBoundMs));
    ASSERT_TRUE(procedure.returned) << "round " << i;
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_FALSE(worker.IsRunning());
  }
  EXPECT_THAT(log.Text(), HasSubstr("Thread closing normally: 0x"));
  EXPECT_THAT(log.Text(), Not(HasSubstr("WARNING")));
}

TEST(WorkerThreadTest, StartStopsTheThreadOfAnEarlierStart) {
  Cooperative first;
  Cooperative second;
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(&RunUntilStopped, &first));
  ASSERT_TRUE(worker.Start(&RunUntilStopped, &second));
  EXPECT_TRUE(first.returned);
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop(kStopBoundMs);
  EXPECT_TRUE(second.returned);
}

// Takes the grace pause of 2000 ms: the one slow test of this file.
TEST(WorkerThreadTest, ThreadThatWillNotStopIsAbandonedWithWarnings) {
  commontest::LogCapture log(1);
  Stuck stuck;
  {
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start(&RunUntilReleased, &stuck));
    EXPECT_TRUE(worker.Stop(50));
    EXPECT_FALSE(worker.IsStarted());
  }  // the worker is gone while its abandoned thread still runs
  stuck.release.Set();
  ASSERT_TRUE(stuck.finished.Wait(kStopBoundMs));
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("***WARNING: Waiting for Thread 0x"));
  EXPECT_THAT(text, HasSubstr("***WARNING: Waiting 50"));
  EXPECT_THAT(text, HasSubstr("***WARNING: Terminating Thread 0x"));
  EXPECT_THAT(text, HasSubstr("forcefully"));
  EXPECT_THAT(text, Not(HasSubstr("Thread closing normally")));
}
