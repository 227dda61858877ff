/*
 * Exercises the Win32 thread calls on real threads: creation, suspension, exit codes, termination,
 * identity and priorities. Events hold a thread at a known point, so the test can look at its
 * handle while the routine is blocked and again after it has returned. Short waits that must time
 * out show that something has not happened yet; the 10-second waits merely bound how long a
 * failure can hang. Data handed to a thread must outlive its use there, so the tests either wait
 * before leaving scope or give the thread its own copy.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

namespace {

// What a test thread sees and does: it reports its id, then waits for `release`.
struct Gate {
  // Manual-reset and initially unsignalled: once set it stays set, so it may be set before the
  // thread starts waiting. The destructor closes it, so a test must wait for its thread before the
  // Gate goes out of scope.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // 0 means that the routine has not run yet. It is atomic because the test may read it while the
  // thread is running.
  std::atomic<DWORD> seenId{0};
  ~Gate() { CloseHandle(release); }
};

// The id is stored before the wait, and 42 is returned only after the release, so it cannot be
// confused with STILL_ACTIVE or a zeroed code.
DWORD ReportIdAndWait(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->seenId = GetCurrentThreadId();
  WaitForSingleObject(gate->release, INFINITE);
  return 42;
}

TEST(Thread, HandleSignalsWhenTheRoutineReturns) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReportIdAndWait, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(thread), id);

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a thread handle stays signalled";
  EXPECT_EQ(gate.seenId, id);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(winbase::IsThreadAbandoned(thread));
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, SuspendedThreadStartsOnResume) {
  Gate gate;
  // Released in advance, so only the suspension can hold the thread back when the wait below times
  // out.
  SetEvent(gate.release);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReportIdAndWait, &gate, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u) << "known before the routine runs";
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_EQ(gate.seenId, 0u);

  // ResumeThread returns the suspend count from before the call: 1 for the thread created
  // suspended, then 0 because nothing is left to resume.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(gate.seenId, id);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

// The pointer carries a number, not an address. It goes through uintptr_t because a direct cast to
// the narrower unsigned would not compile on a 64-bit target.
unsigned ReturnArgument(void* argument) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(argument)); }

TEST(Thread, BeginThreadExRunsTheRoutine) {
  unsigned id = 0;
  // The handle comes back as an integer, with 0 for failure, and has to be cast before the other
  // calls can use it.
  const std::uintptr_t value = _beginthreadex(nullptr, 0, ReturnArgument, reinterpret_cast<void*>(7), 0, &id);
  ASSERT_NE(value, 0u);
  HANDLE thread = reinterpret_cast<HANDLE>(value);
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
}

TEST(Thread, ClosingTheHandleEarlyLetsTheThreadFinish) {
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The thread handle is closed right away, so the event is the only sign that the routine ran. It
  // must stay open until the wait below has succeeded.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID event) -> DWORD { return SetEvent(static_cast<HANDLE>(event)); }, finished, 0, nullptr);
  ASSERT_TRUE(CloseHandle(thread));
  EXPECT_EQ(WaitForSingleObject(finished, 10000), WAIT_OBJECT_0);
  CloseHandle(finished);
}

// A thread that ignores its stop request. It owns duplicates of the handles it
// uses, as an abandoned thread must own everything it touches.
struct StuckThread {
  HANDLE release;
  HANDLE finished;
};

// The event is set before its handle is closed, and the struct is deleted last because both
// handles are read from it. The closes affect only the duplicates; the test closes its own
// handles.
DWORD RunStuck(LPVOID parameter) {
  auto* own = static_cast<StuckThread*>(parameter);
  WaitForSingleObject(own->release, INFINITE);
  SetEvent(own->finished);
  CloseHandle(own->release);
  CloseHandle(own->finished);
  delete own;
  return 0;
}

// Gives a second handle to the same object, which needs its own CloseHandle. If the duplication
// fails without writing, the result is null.
HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(nullptr, handle, nullptr, &copy, 0, FALSE, 0);
  return copy;
}

TEST(Thread, TerminateAbandonsAStuckThreadWithoutStoppingIt) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The new struct belongs to the thread from here on: RunStuck deletes it, and the test must not
  // touch it again.
  HANDLE thread = CreateThread(nullptr, 0, RunStuck, new StuckThread{Duplicate(release), Duplicate(finished)}, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

  // RunStuck is still blocked on `release` here, so the signalled state and the E_FAIL code can
  // only come from this call and not from the routine returning.
  EXPECT_TRUE(TerminateThread(thread, static_cast<DWORD>(E_FAIL)));
  EXPECT_TRUE(winbase::IsThreadAbandoned(thread));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "reads as ended for its waiters";
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(E_FAIL));
  EXPECT_TRUE(CloseHandle(thread));

  // The abandoned thread still runs and ends on its own.
  EXPECT_EQ(WaitForSingleObject(finished, 0), WAIT_TIMEOUT);
  // The zero-length wait above showed that the thread had not got past its wait. Setting the event
  // lets it run on, even though its thread handle is already closed.
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(finished, 10000), WAIT_OBJECT_0);
  CloseHandle(release);
  CloseHandle(finished);
}

TEST(Thread, TerminateLeavesAnEndedThreadAsItWas) {
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 5; }, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  // The call succeeds but changes nothing: the exit code stays 5, not 99, and the thread does not
  // count as abandoned.
  EXPECT_TRUE(TerminateThread(thread, 99));
  EXPECT_FALSE(winbase::IsThreadAbandoned(thread));
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(thread);
}

TEST(Thread, CurrentThreadIdentity) {
  const DWORD id = GetCurrentThreadId();
  // The id is the kernel's own thread id, so it can be matched with what gettid reports.
  EXPECT_EQ(id, static_cast<DWORD>(gettid()));
  EXPECT_EQ(GetCurrentThreadId(), id);
  EXPECT_EQ(GetThreadId(GetCurrentThread()), id);
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, id);

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
}

TEST(Thread, PrioritiesAreRecorded) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, ReportIdAndWait, &gate, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  // Changing the current thread must not have touched the other thread's recorded value.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  // Put back to normal because the same thread goes on to run the other tests.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(gate.release);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
}

TEST(Thread, CallsOnWrongHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A live handle of the wrong kind, a null one and the invalid marker must all be refused in the
  // same way.
  for (HANDLE handle : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetThreadId(handle), 0u);
    // Failure is all ones rather than 0, since 0 is a valid earlier suspend count.
    EXPECT_EQ(ResumeThread(handle), 0xFFFFFFFFu);
    EXPECT_FALSE(TerminateThread(handle, 1));
    EXPECT_FALSE(SetThreadPriority(handle, 1));
    EXPECT_EQ(GetThreadPriority(handle), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_FALSE(winbase::IsThreadAbandoned(handle));
  }
  // The rejected calls must have left the event alone: had TerminateThread signalled it, this wait
  // would succeed.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(event);
}

}  // namespace
