/*
 * Drives events, semaphores, mutexes and the single and multiple waits on them with real threads,
 * and checks both return codes and last-error values. Most tests follow one pattern: create an
 * object, signal it from this thread or a helper, then probe it with a zero-time wait to see
 * whether a signal is left. Such a probe is itself a wait, so it consumes what it finds on an
 * auto-reset event, a semaphore or a mutex, and later steps count on that. The stress tests
 * instead balance signals sent against waits satisfied. Helper threads are joined before the
 * handles they use are closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/wait_until.h"
#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

namespace {

// The condition may have side effects and is called repeatedly until it holds; the pulse test
// relies on this to send a fresh pulse at each try.
bool Eventually(const std::function<bool()>& condition) { return orvatest::WaitUntil(condition); }

// Threads that each wait on `handle` without a time-out and count their wake-ups.
class Waiters {
 public:
  // Returns as soon as the threads are started, so some may not be waiting yet. A test may only
  // rely on a signal that stays until it is taken, or must repeat it.
  Waiters(HANDLE handle, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, handle] {
        if (WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0) ++woken;
      });
    }
  }
  // Each thread waits without limit, so the handle has to be signalled often enough before the
  // scope closes, or this join never returns. The end of a scope thus also proves that all waiters
  // woke.
  ~Waiters() {
    for (auto& thread : threads_) thread.join();
  }
  std::atomic<int> woken{0};

 private:
  // The threads capture `this` to count in `woken`, so the object must stay where it is until they
  // are joined.
  std::vector<std::thread> threads_;
};

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSet) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    Waiters waiters(event, 4);
    // Each round waits for the wake-up before the next set. An auto-reset event holds one signal
    // at most, so two sets with no wait between them would merge and leave a waiter asleep.
    for (int released = 1; released <= 4; ++released) {
      ASSERT_TRUE(SetEvent(event));
      ASSERT_TRUE(Eventually([&] { return waiters.woken == released; }));
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the waiter consumed the signal";
    }
    Sleep(20);
    EXPECT_EQ(waiters.woken, 4);
  }
  CloseHandle(event);
}

TEST(Event, ManualResetReleasesAllAndStaysSignalled) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    // One set is enough for all four, even for a thread that starts waiting late, because the
    // signal of a manual-reset event stays. The join at the end of this scope is the check.
    Waiters waiters(event, 4);
    ASSERT_TRUE(SetEvent(event));
  }
  // Asked twice, since one successful wait could not tell a lasting signal from one that the wait
  // consumed.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Event, InitialStateAndTimedWait) {
  HANDLE set = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE unset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_TIMEOUT);

  // Only the lower bound is checked: a busy machine may return later than 30 ms, but a time-out
  // must not come early.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(unset, 30), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // The delay makes it likely that the main thread is already blocked when the event is set. If it
  // is not, the signal is kept for it, so the result is the same.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(unset);
  });
  EXPECT_EQ(WaitForSingleObject(unset, 10000), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(set);
  CloseHandle(unset);
}

TEST(Event, PulseReleasesOnlyCurrentWaitersAndLeavesNoSignal) {
  // Both reset kinds must behave alike here: a pulse with no waiter is lost, even on a
  // manual-reset event, which would keep an ordinary set.
  for (BOOL manualReset : {FALSE, TRUE}) {
    HANDLE event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
    ASSERT_TRUE(PulseEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "nobody waited";
    {
      Waiters waiter(event, 1);
      // The waiter may not be waiting yet at the first pulses.
      EXPECT_TRUE(Eventually([&] {
        // Extra pulses do no damage: the single waiter waits once, so the count cannot pass 1, and
        // a pulse after it has gone leaves nothing set.
        PulseEvent(event);
        return waiter.woken == 1;
      }));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
  }
}

TEST(Event, NamesShareOneObjectPerKind) {
  // A non-zero value is planted first, so reading ERROR_SUCCESS afterwards proves that a
  // successful create resets the last error itself.
  SetLastError(12345);
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, L"orva-test-event");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // Asks for the opposite of the first call, auto-reset and already set. The first handle still
  // reads as unsignalled, so the existing object kept its own settings.
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, L"orva-test-event");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT) << "the second call's settings are ignored";
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);

  // Kinds share one name space: a mutex cannot take a name that a live event holds, and the call
  // fails instead of returning the event.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"orva-test-event"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  CloseHandle(first);
  CloseHandle(second);
  // The old event was manual-reset and left set, so finding this one unsignalled shows that it is
  // a new object and not the old one found again. Both earlier handles had to be closed first.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, L"orva-test-event");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name died with its last handle";
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST(WaitForMultipleObjects, AnyReturnsLowestSignalledAndConsumesOnlyIt) {
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);
  // Set in the order 2, 1 on purpose: the wait must return 1 first, which shows that the lowest
  // index decides and not the earliest signal. Event 2 has to survive that wait to satisfy the
  // next one.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);

  std::thread setter([&] {
    Sleep(20);
    SetEvent(events[2]);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10000), WAIT_OBJECT_0 + 2);
  setter.join();
  for (HANDLE event : events) CloseHandle(event);
}

TEST(WaitForMultipleObjects, AllTakesEverythingAtOnceOrNothing) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  HANDLE both[] = {event, semaphore};

  // The semaphore is ready and the event is not, so a wait that took objects one by one would
  // swallow the semaphore's count before timing out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << "a failed wait-all consumed nothing";
  // The probe above took the only count, so it is given back; without it the wait-all below could
  // not succeed.
  ReleaseSemaphore(semaphore, 1, nullptr);

  std::thread setter([&] {
    Sleep(20);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  CloseHandle(semaphore);
}

TEST(WaitForMultipleObjects, NoSignalIsLostUnderContention) {
  constexpr int kPerProducer = 4000;
  constexpr int kConsumers = 4;
  // Each maximum covers the releases of both producers together, so no release can be refused for
  // a full count, however slowly the consumers run.
  HANDLE semaphores[] = {CreateSemaphoreW(nullptr, 0, 2 * kPerProducer, nullptr),
                         CreateSemaphoreW(nullptr, 0, 2 * kPerProducer, nullptr)};
  std::atomic<int> taken{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      // The shares add up exactly: 2 * 4000 / 4 = 2000 waits for each of 4 consumers, 8000 in all,
      // against 4000 releases on each of 2 semaphores. One lost signal leaves some consumer
      // waiting until its 10 s bound.
      for (int i = 0; i < 2 * kPerProducer / kConsumers; ++i) {
        const DWORD result = WaitForMultipleObjects(2, semaphores, FALSE, 10000);
        if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 1) {
          ++failed;
          return;
        }
        ++taken;
      }
    });
  }
  for (HANDLE semaphore : semaphores) {
    threads.emplace_back([semaphore] {
      for (int i = 0; i < kPerProducer; ++i) ReleaseSemaphore(semaphore, 1, nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(taken, 2 * kPerProducer);
  // With as many counts taken as released, nothing may be left; a remainder would mean that a wait
  // reported success without consuming.
  EXPECT_EQ(WaitForMultipleObjects(2, semaphores, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE semaphore : semaphores) CloseHandle(semaphore);
}

// Tokens passed round a ring of threads: each waits for its own object, then
// signals the next one's. A wake-up lost on the way stops a token for good, so
// a wait runs into its bound. Odd threads wait for all of {own, an object that
// stays signalled}, so both wait kinds take part.
struct RingCase {
  const char* name;
  bool semaphores;  // else auto-reset events, which hold one token each
  int tokens;
};

// Every thread takes 3000 tokens and passes 3000 on, so each object receives enough from its
// predecessor, and the starting tokens are left over at the end. With one token, a single lost
// wake-up stops the whole ring.
void PassTokensRound(const RingCase& ring) {
  constexpr int kThreads = 8;
  constexpr int kPassesPerThread = 3000;
  const DWORD bound = static_cast<DWORD>(std::chrono::milliseconds(orvatest::kEventually).count());
  std::vector<HANDLE> objects;
  for (int i = 0; i < kThreads; ++i) {
    // The limit of 8 is well above the three tokens used, so tokens may pile up at a slow thread.
    // An auto-reset event would merge two of them into one signal, which is why the event case
    // runs with one token.
    objects.push_back(ring.semaphores ? CreateSemaphoreW(nullptr, 0, kThreads, nullptr)
                                      : CreateEventW(nullptr, FALSE, FALSE, nullptr));
  }
  // Manual-reset and set from the start, so no wait uses it up. A wait-all on it depends on the
  // thread's own object alone, yet goes through the multiple-wait path.
  HANDLE alwaysSet = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // Also places the starting tokens: with three tokens and eight threads, t * 8 / 3 rounds down to
  // threads 0, 2 and 5.
  const auto signal = [&](HANDLE object) {
    return ring.semaphores ? ReleaseSemaphore(object, 1, nullptr) : SetEvent(object);
  };
  std::atomic<int> stalled{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const HANDLE both[2] = {objects[i], alwaysSet};
      for (int pass = 0; pass < kPassesPerThread; ++pass) {
        const DWORD result =
            i % 2 == 0 ? WaitForSingleObject(objects[i], bound) : WaitForMultipleObjects(2, both, TRUE, bound);
        if (result != WAIT_OBJECT_0) {
          // A thread that gives up passes nothing on, so its successors run into the bound as
          // well. The count can therefore exceed the number of wake-ups lost.
          ++stalled;
          return;
        }
        signal(objects[(i + 1) % kThreads]);
      }
    });
  }
  // Each token starts at a thread of its own, spread round the ring.
  for (int t = 0; t < ring.tokens; ++t) signal(objects[t * kThreads / ring.tokens]);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stalled, 0) << ring.name;
  for (HANDLE object : objects) CloseHandle(object);
  CloseHandle(alwaysSet);
}

TEST(WaitForMultipleObjects, NoWakeUpIsLostPassingTokensRoundARing) {
  for (const RingCase& ring :
       {RingCase{"auto-reset events, one token", false, 1}, RingCase{"semaphores, three tokens", true, 3}}) {
    PassTokensRound(ring);
  }
}

// Waiters whose waits end by time-out as often as by a signal: a signal handed
// to a waiter is reported to it even when its time was up at that moment, so
// every count released is taken by exactly one wait or is still there.
TEST(WaitForMultipleObjects, ASignalRacingATimeOutIsTakenOnce) {
  // Also the semaphore's maximum, so every release fits even if no consumer has taken a count yet.
  constexpr int kReleases = 5000;
  constexpr int kConsumers = 8;
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, kReleases, nullptr);
  std::atomic<int> taken{0};
  std::atomic<bool> producing{true};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      // Ends at the first time-out after the producer is done.
      for (;;) {
        // The signal is tested before the flag, so a consumer that still gets counts after the
        // producer is done goes on draining them.
        if (WaitForSingleObject(semaphore, 1) == WAIT_OBJECT_0) {
          ++taken;
        } else if (!producing) {
          return;
        }
      }
    });
  }
  threads.emplace_back([&] {
    // Paced so that most waits time out and many run out just as a count comes.
    for (int i = 0; i < kReleases; ++i) {
      ReleaseSemaphore(semaphore, 1, nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Cleared only after the last release, so a consumer that sees it knows that no further count
    // will come.
    producing = false;
  });
  for (auto& thread : threads) thread.join();
  // A consumer may have timed out just before the last release; that count is left.
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++taken;
  // Exact equality catches both errors: a count handed to a wait that reported a time-out makes
  // the sum too small, and one reported twice makes it too large.
  EXPECT_EQ(taken, kReleases);
  CloseHandle(semaphore);
}

TEST(WaitForMultipleObjects, BadArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // The same event in all 65 places. Repeated handles are accepted by a wait for any, so only the
  // length can make these calls fail.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& handle : many) handle = event;

  struct Case {
    const char* what;
    // Kept apart from handles.size(), so that a count of zero can be passed along with a valid
    // array.
    DWORD count;
    std::vector<HANDLE> handles;
    BOOL waitAll;
    DWORD error;
  };
  const Case cases[] = {
      {"null handle", 2, {event, nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"closed handle", 1, {closed}, FALSE, ERROR_INVALID_HANDLE},
      {"invalid handle value", 1, {INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
      {"pseudo handle", 1, {GetCurrentThread()}, FALSE, ERROR_INVALID_HANDLE},
      {"no handles", 0, {event}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, std::vector<HANDLE>(std::begin(many), std::end(many)), FALSE,
       ERROR_INVALID_PARAMETER},
      {"wait-all duplicate", 2, {event, event}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Clears the error left by the case before, which often has the same code and would hide a
    // call that sets none.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), c.waitAll, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0) << "64 is allowed";
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST(Event, CallsOnWrongHandlesFail) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  // A live handle of the wrong kind has to be refused just like a null or invalid one.
  for (HANDLE handle : {semaphore, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_FALSE(ResetEvent(handle));
    EXPECT_FALSE(PulseEvent(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(ReleaseMutex(semaphore));
  // The count started at 0 with room for one, so a call that had wrongly treated the semaphore as
  // its own kind and signalled it would show up here.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "nothing released it";
  CloseHandle(semaphore);
}

TEST(Semaphore, CountsUpToItsMaximum) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);

  // -1 can never be a real count, so it shows whether the call wrote to the variable.
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  previous = -1;
  // The count is 2 and the maximum 3, so 2 + 2 = 4 does not fit. The release is refused whole
  // rather than cut to 3, and `previous` stays untouched.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "the refused release added nothing";
  CloseHandle(semaphore);
}

TEST(Semaphore, ReleaseWakesAsManyWaitersAsItCounts) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 10, nullptr);
  {
    Waiters waiters(semaphore, 3);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr));
    ASSERT_TRUE(Eventually([&] { return waiters.woken == 2; }));
    // Gives the third waiter time to wake if the release let too many through.
    Sleep(20);
    EXPECT_EQ(waiters.woken, 2);
    // The third waiter needs this count; without it the join at the end of the scope would hang.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  }
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(semaphore);
}

TEST(Semaphore, RejectsBadCounts) {
  // Pairs of initial count and maximum: a negative start, a start above the maximum, a maximum of
  // zero and a negative one.
  const LONG cases[][2] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c[0], c[1], nullptr), nullptr) << c[0] << "/" << c[1];
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Tells whether a mutex is free. The calling thread cannot find out by itself, since a wait by the
// owner just re-enters. The helper releases what it took, because ending as the owner would
// abandon the mutex and change the next wait's result.
bool WaitFromOtherThread(HANDLE handle, DWORD* result = nullptr) {
  DWORD r = WAIT_FAILED;
  std::thread([&] {
    r = WaitForSingleObject(handle, 0);
    if (r == WAIT_OBJECT_0) ReleaseMutex(handle);
  }).join();
  if (result) *result = r;
  return r == WAIT_OBJECT_0;
}

TEST(Mutex, OwnerReentersAndReleasesAsOftenAsItTook) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(WaitFromOtherThread(mutex));
  // The creation with initial ownership counts as the first take and this wait as the second, so
  // the mutex is free only after two releases.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(WaitFromOtherThread(mutex)) << "still held once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(WaitFromOtherThread(mutex));

  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex)) << "not owned";
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(mutex);
}

TEST(Mutex, OnlyTheOwnerMayRelease) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(mutex);
    // The last error belongs to the thread that made the call, so it must be read here and not
    // after the join.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

// Ends while still holding the mutex, and passes the wait's result out as the exit code so that
// the test can check that it was really taken.
DWORD TakeMutexAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

TEST(Mutex, OwnerThatEndsAbandonsIt) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // Covers a thread made by CreateThread and a plain std::thread, as abandonment has to be noticed
  // for either.
  const std::function<void()> endOwningThread[] = {
      [&] {
        HANDLE thread = CreateThread(nullptr, 0, TakeMutexAndEnd, mutex, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, WAIT_OBJECT_0);
        CloseHandle(thread);
      },
      [&] { std::thread([&] { WaitForSingleObject(mutex, 0); }).join(); },
  };
  for (const auto& run : endOwningThread) {
    run();
    // An abandoned result still grants ownership. The wait after it re-enters, so two releases are
    // needed to free the mutex for the next round.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
  }
  CloseHandle(mutex);
}

TEST(Mutex, WaiterGetsItWhenReleased) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"orva-test-mutex");
  // Asks for initial ownership too, but the mutex exists, so the request is ignored. Otherwise
  // this thread would hold it twice, and the single release below would leave the waiter to time
  // out.
  HANDLE same = CreateMutexW(nullptr, TRUE, L"orva-test-mutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(same, 10000);
    ReleaseMutex(same);
  });
  Sleep(20);
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the second create did not take ownership again";
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(mutex);
  CloseHandle(same);
}

}  // namespace
