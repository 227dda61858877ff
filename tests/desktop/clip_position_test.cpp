// The clip position thread against the fake engine, whose position the test
// moves on: a post per change only, the label's elapsed and remaining time,
// the thread's end without the engine's window and at Stop.
#include <gtest/gtest.h>

#include "com/cocreate.h"
#include "dialog/clip_position_poller.h"
#include "engine/control/rtmp_activex.h"
#include "fake_engine.h"
#include "support/wait_until.h"
#include "winbase/message.h"
#include "winbase/sync.h"
#include "winbase/waitable.h"
#include "winbase/window.h"

namespace desktoptest {
namespace {

using namespace tavoran;

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window is message-only (HWND_MESSAGE): it is not shown and serves here as a valid handle and
// as a target for posted messages.
HWND MakeWindow() {
  // A function-local static is initialised once per process, so the window class is registered a
  // single time however many windows the tests make; registering the same name again would fail.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PlainWindowProc;
    windowClass.lpszClassName = L"OrvaClipPositionTest";
    RegisterClassExW(&windowClass);
    return true;
  }();
  (void)registered;
  return CreateWindowExW(0, L"OrvaClipPositionTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Counts the questions for the clip position in the fake engine's record: calls with two
// arguments, the first being the command name. The count keeps growing while a test runs, so the
// tests compare it with a count taken earlier.
int CurPosCalls() {
  int calls = 0;
  for (const fakeengine::RecordedCall& call : fakeengine::Calls()) {
    calls += call.arguments.size() == 2 && call.arguments[0] == L"Clip.CurPos";
  }
  return calls;
}

class ClipPositionTest : public ::testing::Test {
 protected:
  // COM has to be initialised before the engine can be created, and the fake registered before
  // CoCreateInstance looks up its class.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    fakeengine::Reset();
    ASSERT_EQ(fakeengine::Register(), S_OK);
    ASSERT_EQ(CoCreateInstance(engine::CLSID_RTMPActiveX, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&engine_)),
              S_OK);
    control_ = MakeWindow();
    dialog_ = MakeWindow();
  }
  // The poller goes first, because its thread uses the engine and both windows. The engine pointer
  // is released by hand before CoUninitialize; left to the member's destructor, the release would
  // come after COM is shut down. One test has already destroyed control_, hence the check.
  void TearDown() override {
    poller_.reset();
    if (IsWindow(control_)) DestroyWindow(control_);
    DestroyWindow(dialog_);
    engine_.Release();
    CoUninitialize();
  }

  // The clip time posts the dialog got so far.
  int TakePosts() {
    // PM_REMOVE takes the counted posts out of the queue, so the next call sees only newer ones.
    // The equal lower and upper message bounds leave other messages alone.
    int posts = 0;
    MSG message{};
    while (PeekMessageW(&message, dialog_, kClipTimeMessage, kClipTimeMessage, PM_REMOVE)) ++posts;
    return posts;
  }

  // The poller's thread changes the position too, so reading and setting it here take the same
  // lock.
  int LastPosition() {
    COwnedLockGuard guard(poller_->Time().lock);
    return poller_->Time().lastPosition;
  }
  void SetLastPosition(int position) {
    COwnedLockGuard guard(poller_->Time().lock);
    poller_->Time().lastPosition = position;
  }

  // Duration and start position are set before the event is signalled, all under the lock, so a
  // thread woken by the event finds the new clip's values.
  void PlayClip(int duration) {
    ClipTime& time = poller_->Time();
    COwnedLockGuard guard(time.lock);
    time.duration = duration;
    time.lastPosition = 0;
    SetEvent(time.playing);
  }

  CComPtr<IDispatch> engine_;
  HWND control_ = nullptr;
  HWND dialog_ = nullptr;
  std::unique_ptr<ClipPositionPoller> poller_ = std::make_unique<ClipPositionPoller>();
};

// The third argument of ScriptCommand is the position the fake engine answers, so changing it
// moves the clip on without any real playing time.
TEST_F(ClipPositionTest, PostsOnlyWhenThePositionChangesAndTheLabelCountsDown) {
  fakeengine::ScriptCommand(L"Clip.CurPos", L"0", 0);
  poller_->Start(engine_, control_, dialog_);
  for (int round = 0; round < 2; ++round) {  // the second reset is the loop's: it ran without a playing clip
    SetLastPosition(7);
    ASSERT_TRUE(orvatest::WaitUntil([&] { return LastPosition() == 0; }));
  }
  EXPECT_EQ(CurPosCalls(), 0) << "no clip plays: nothing is asked";
  PlayClip(125);
  // Seeing a second question means the answer to the first one has been dealt with, so a wrong
  // post would already be in the queue.
  ASSERT_TRUE(orvatest::WaitUntil([] { return CurPosCalls() >= 2; }));
  EXPECT_EQ(TakePosts(), 0) << "position 0 is no change";
  // The second time in the label is what remains: 125 s at position 0 leaves 125 = 2 * 60 + 5,
  // shown as 02:05.
  EXPECT_EQ(poller_->LabelText(), L"00:00 / 02:05");

  // At 61 s the label has 01:01 elapsed and 125 - 61 = 64 s remaining, which is 01:04.
  fakeengine::ScriptCommand(L"Clip.CurPos", L"0", 61);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return TakePosts() == 1; }));
  // Three further questions with the same answer give a repeated post time to show up.
  const int asked = CurPosCalls();
  ASSERT_TRUE(orvatest::WaitUntil([&] { return CurPosCalls() >= asked + 3; }));
  EXPECT_EQ(TakePosts(), 0) << "the same position again posts nothing";
  EXPECT_EQ(poller_->LabelText(), L"01:01 / 01:04");

  fakeengine::ScriptCommand(L"Clip.CurPos", L"0", 62);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return TakePosts() == 1; }));
  EXPECT_EQ(poller_->LabelText(), L"01:02 / 01:03");

  // The last position is 62 here, so its return to 0 shows that the thread has passed through its
  // loop without a playing clip. One question may have been under way when the event was reset, so
  // one more call is accepted.
  ResetEvent(poller_->Time().playing);
  const int stopped = CurPosCalls();
  ASSERT_TRUE(orvatest::WaitUntil([&] { return LastPosition() == 0; }));
  EXPECT_LE(CurPosCalls(), stopped + 1) << "without a playing clip the engine is not asked";
  EXPECT_TRUE(poller_->Stop());
  EXPECT_EQ(ClipPositionPoller::RunningThreads(), 0);
}

// Without the engine's window the thread must end by itself, before Stop is called; Stop must then
// still report success for a thread that is already gone.
TEST_F(ClipPositionTest, TheThreadEndsWhenTheEngineWindowIsGone) {
  poller_->Start(engine_, control_, dialog_);
  PlayClip(10);
  ASSERT_TRUE(orvatest::WaitUntil([] { return CurPosCalls() >= 1; }));
  DestroyWindow(control_);
  EXPECT_TRUE(orvatest::WaitUntil([] { return ClipPositionPoller::RunningThreads() == 0; }));
  EXPECT_TRUE(poller_->Stop());
}

// Waiting for the first question makes sure the thread is at work on a playing clip when Stop
// comes. Stop must also leave the thread handle null.
TEST_F(ClipPositionTest, StopEndsTheThreadWithinItsWait) {
  poller_->Start(engine_, control_, dialog_);
  PlayClip(10);
  ASSERT_TRUE(orvatest::WaitUntil([] { return CurPosCalls() >= 1; }));
  EXPECT_TRUE(poller_->Stop()) << "ended within 3500 ms";
  EXPECT_EQ(ClipPositionPoller::RunningThreads(), 0);
  EXPECT_EQ(poller_->m_hUpdateClipDurationThread, nullptr);
}

}  // namespace
}  // namespace desktoptest
