/*
 * Tests message windows: queues, filters, sends between threads, destruction, user data,
 * subclassing and timers. The windows run RecordingProc, which notes each message and its thread
 * in a Log found through the window's user data, and the tests compare that record with what they
 * sent or posted. A window created by default is served by its creating thread, which must pump;
 * one created with kOwnThread has a thread of its own. A Log must outlive the windows that point
 * to it.
 */
#include "winbase/message.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace {

// What a window procedure saw, shared with the test through GWLP_USERDATA.
struct Log {
  // The thread is recorded because several tests are about where a procedure runs, not just what
  // it receives.
  struct Entry {
    UINT message;
    WPARAM wParam;
    std::thread::id thread;
  };
  // Guards the entries, which window threads write and the test reads. The partner is outside the
  // lock and has to be set before a message uses it.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Entry> entries;
  HWND partner = nullptr;  // a window to send to from inside a message

  void Add(UINT message, WPARAM wParam) {
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back({message, wParam, std::this_thread::get_id()});
    changed.notify_all();
  }
  // Returns a copy, so callers can walk the entries without holding the lock. Code that already
  // holds the lock must not call it, since the mutex is not recursive.
  std::vector<Entry> Snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return entries;
  }
  std::vector<WPARAM> ParamsOf(UINT message) {
    std::vector<WPARAM> params;
    for (const Entry& e : Snapshot()) {
      if (e.message == message) params.push_back(e.wParam);
    }
    return params;
  }
  // Waits for a message of that kind; bounded so a fault fails instead of hanging.
  bool WaitFor(UINT message) {
    std::unique_lock<std::mutex> held(lock);
    // The condition is tested before the first wait, so a message that arrived earlier counts as
    // well. It reads the entries directly because the lock is held here.
    return changed.wait_for(held, std::chrono::seconds(10), [&] {
      for (const Entry& e : entries) {
        if (e.message == message) return true;
      }
      return false;
    });
  }
};

constexpr UINT kDouble = WM_APP + 1;    // returns wParam * 2
constexpr UINT kRelay = WM_APP + 2;     // sends kDouble to the partner window and returns its result
constexpr UINT kQuitOnIt = WM_APP + 3;  // posts a quit request to the running thread

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  auto* log = reinterpret_cast<Log*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Recorded before the message is acted on, and the lock is released again before kRelay blocks
  // in its own send.
  log->Add(message, wParam);
  switch (message) {
    case kDouble: return static_cast<LRESULT>(wParam * 2);
    case kRelay: return SendMessageW(log->partner, kDouble, wParam, 0);
    case kQuitOnIt: PostQuitMessage(7); return 0;
    default: return 0;
  }
}

// GetMessageW returns 0 for the quit request and -1 for an error, so the comparison with 0 ends
// the loop in both cases.
void PumpUntilQuit() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

TEST(MessageTest, PostedMessagesArriveInOrderThenTheQuitRequest) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  ASSERT_NE(window, nullptr);
  for (WPARAM i = 1; i <= 5; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER, i, 0));
  PostQuitMessage(3);
  // The loop is written out here because the test needs the final message: its wParam carries the
  // exit code 3.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(log.ParamsOf(WM_USER), (std::vector<WPARAM>{1, 2, 3, 4, 5}));
  // The quit request is delivered once, so the queue must now be empty.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
}

TEST(MessageTest, FiltersLeaveOtherMessagesQueued) {
  Log log;
  HWND a = winbase::CreateMessageWindow(RecordingProc, &log);
  HWND b = winbase::CreateMessageWindow(RecordingProc, &log);
  PostMessageW(a, WM_USER, 1, 0);
  PostMessageW(b, WM_APP, 2, 0);
  PostMessageW(a, WM_APP, 3, 0);
  MSG msg;
  // The queue holds 1, 2 and 3. The filter skips 1 and finds 2, which PM_NOREMOVE leaves in place.
  // Filtering by the first window then takes 3, the second window gives 2, and 1 is left for the
  // unfiltered call.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessageW(&msg, a, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_EQ(GetMessageW(&msg, b, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(MessageTest, SendFromAnotherThreadRunsOnTheOwnerWhileItWaitsInGetMessage) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  EXPECT_EQ(SendMessageW(window, kDouble, 4, 0), 8);  // on the owner: a direct call
  // Launched with async so that the send really comes from a second thread; a deferred task would
  // run on the owner inside get().
  auto result = std::async(std::launch::async, [window] {
    LRESULT doubled = SendMessageW(window, kDouble, 21, 0);
    // Posted to the window so that PostQuitMessage runs on the owner. Called here, it would ask
    // the sending thread to quit and the owner would keep pumping.
    PostMessageW(window, kQuitOnIt, 0, 0);
    return doubled;
  });
  // Must come before result.get(): the other thread's send is answered while this thread is inside
  // GetMessageW, so waiting for the result first would deadlock.
  PumpUntilQuit();
  EXPECT_EQ(result.get(), 42);
  for (const Log::Entry& e : log.Snapshot()) EXPECT_EQ(e.thread, std::this_thread::get_id());
  DestroyWindow(window);
}

TEST(MessageTest, AThreadWaitingForAReplyRunsMessagesSentToIt) {
  // Separate logs show which thread ran which procedure. The partner is filled in before the first
  // send needs it.
  Log mine, theirs;
  HWND here = winbase::CreateMessageWindow(RecordingProc, &mine);
  HWND there = winbase::CreateMessageWindow(RecordingProc, &theirs, winbase::MessagePump::kOwnThread);
  ASSERT_NE(there, nullptr);
  theirs.partner = here;
  // The other thread's procedure sends back to this thread, which is blocked in its own send.
  EXPECT_EQ(SendMessageW(there, kRelay, 5, 0), 10);
  // The nested kDouble is the one message this thread's window received, and it ran here although
  // the thread was waiting for the reply: 5 doubled is 10.
  ASSERT_EQ(mine.Snapshot().size(), 1u);
  EXPECT_EQ(mine.Snapshot()[0].thread, std::this_thread::get_id());
  EXPECT_NE(theirs.Snapshot()[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(DestroyWindow(there));
  DestroyWindow(here);
}

TEST(MessageTest, OwnThreadWindowPumpsByItselfAndAnyThreadMayDestroyIt) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log, winbase::MessagePump::kOwnThread);
  ASSERT_TRUE(PostMessageW(window, WM_USER, 9, 0));
  // Nothing pumps on this thread, so the message can arrive only through the window's own thread.
  ASSERT_TRUE(log.WaitFor(WM_USER));
  EXPECT_EQ(SendMessageW(window, kDouble, 50, 0), 100);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  auto entries = log.Snapshot();
  // The user message, the doubled one and WM_DESTROY. No wait is needed before counting, so
  // DestroyWindow must return after the procedure has handled WM_DESTROY.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].message, WM_DESTROY);
  for (const Log::Entry& e : entries) EXPECT_EQ(e.thread, entries[0].thread);
  EXPECT_NE(entries[0].thread, std::this_thread::get_id());
}

TEST(MessageTest, ADestroyedWindowTakesNoMoreMessages) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  PostMessageW(window, WM_USER, 1, 0);  // still queued when the window goes: dropped
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
  // No message loop has run, so WM_DESTROY reaches the procedure directly from DestroyWindow.
  EXPECT_EQ(log.ParamsOf(WM_DESTROY).size(), 1u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, WM_USER, 2, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // A send may legitimately return 0, so the error is cleared first to tell a failure from a
  // result.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(window, kDouble, 2, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(DestroyWindow(window));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // Waiting on a dead window reports an error at once; blocking would hang the test.
  EXPECT_EQ(GetMessageW(&msg, window, 0, 0), -1);
  EXPECT_TRUE(log.ParamsOf(WM_USER).empty());
}

TEST(MessageTest, ASendWaitingForAWindowThatGoesReturnsZero) {
  Log log;
  // The first promise hands the window to the test, and the second holds back its destruction
  // until the sender is about to send.
  std::promise<HWND> created;
  std::promise<void> sending;
  std::thread owner([&] {
    HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
    created.set_value(window);
    sending.get_future().wait();
    DestroyWindow(window);  // never pumps: the send is answered by the destruction
  });
  HWND window = created.get_future().get();
  auto result = std::async(std::launch::async, [&] {
    // Signaled before the send, because the send itself blocks. The destruction may therefore come
    // just before or during it, and both orders must give 0 and the same error.
    sending.set_value();
    SetLastError(0);
    LRESULT r = SendMessageW(window, kDouble, 1, 0);
    // The last error belongs to a thread, so it has to be read here and carried back with the
    // result.
    return std::make_pair(r, GetLastError());
  });
  auto [value, error] = result.get();
  owner.join();
  EXPECT_EQ(value, 0);
  EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_TRUE(log.ParamsOf(kDouble).empty());
}

TEST(MessageTest, OnlyTheOwnerDestroysACallerThreadWindowAndThreadExitInvalidatesIt) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  // Joined at once, so the refusal is complete before the owner destroys the window.
  std::thread([window] {
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_TRUE(DestroyWindow(window));

  HWND orphan = nullptr;
  // The creating thread ends without destroying its window. With nobody left to pump it, the
  // window has to become invalid.
  std::thread([&] { orphan = winbase::CreateMessageWindow(RecordingProc, &log); }).join();
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_EQ(SendMessageW(orphan, kDouble, 1, 0), 0);  // fails instead of waiting forever
}

TEST(MessageTest, UserDataStartsAsTheContext) {
  Log log, other;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&log));
  // The setter returns the previous value, here still the context passed at creation.
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&other)),
            reinterpret_cast<LONG_PTR>(&log));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&other));
  EXPECT_EQ(GetWindowLongPtrW(window, -20), 0);  // GWL_EXSTYLE: no extended styles here
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // A window needs a procedure, so creation without one is refused.
  EXPECT_EQ(winbase::CreateMessageWindow(nullptr, nullptr), nullptr);
  DestroyWindow(window);
}

// Holds the replaced procedure for TriplingProc. It is a global because the window's user data
// already holds the Log. It has to be set before a message other than kDouble arrives.
WNDPROC g_subclassed = nullptr;
LRESULT TriplingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDouble) return static_cast<LRESULT>(wParam * 3);
  return CallWindowProcW(g_subclassed, window, message, wParam, lParam);
}

// A new procedure takes the window's messages, sent or posted, and passes the others on.
TEST(MessageTest, ASubclassingProcedureTakesMessagesFirst) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  g_subclassed =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TriplingProc)));
  EXPECT_EQ(g_subclassed, &RecordingProc);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&TriplingProc));
  // 15 and not 10: the new procedure answered and did not pass the message on.
  EXPECT_EQ(SendMessageW(window, kDouble, 5, 0), 15);
  PostMessageW(window, WM_USER + 7, 1, 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  // A posted message is looked up at dispatch and also goes to the new procedure first, which
  // hands WM_USER + 7 to the old one.
  DispatchMessageW(&message);
  const std::vector<Log::Entry> seen = log.Snapshot();
  ASSERT_EQ(seen.size(), 1u);  // the tripled message never reached the old procedure
  EXPECT_EQ(seen[0].message, WM_USER + 7u);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_WNDPROC, 0), 0);  // a window keeps a procedure
  DestroyWindow(window);
}

// A timer procedure gets no context pointer, so the count lives in a global that the test resets
// before use.
int g_timerProcCalls = 0;
void CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }

TEST(MessageTest, TimersPostWmTimerUntilKilled) {
  Log log;
  HWND window = winbase::CreateMessageWindow(RecordingProc, &log);
  ASSERT_EQ(SetTimer(window, 77, 10, nullptr), 77u);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);  // waits for the timer
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 77u);
  DispatchMessageW(&msg);
  EXPECT_EQ(log.ParamsOf(WM_TIMER), (std::vector<WPARAM>{77}));
  EXPECT_TRUE(KillTimer(window, 77));
  EXPECT_FALSE(KillTimer(window, 77));
  // The timer may have fired again since the first message, so killing it must also leave no
  // WM_TIMER behind in the queue.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  g_timerProcCalls = 0;
  ASSERT_EQ(SetTimer(window, 5, 10, CountTimer), 5u);
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  // The message still travels through the queue, but dispatching it calls CountTimer in place of
  // the window's procedure. The log therefore keeps the single WM_TIMER from the first half.
  DispatchMessageW(&msg);
  EXPECT_EQ(g_timerProcCalls, 1);
  EXPECT_EQ(log.ParamsOf(WM_TIMER).size(), 1u);  // the timer procedure took it, not the window
  DestroyWindow(window);                         // also ends its timers
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
