/*
 * Follows the playing clip's position on a thread of its own and turns the numbers into the
 * label's text. Start bundles everything the thread needs into a Shared object and hands it a
 * reference; Poll then loops until the stop event or a vanished control window ends it. The
 * numbers live in a ClipTime owned jointly by the poller and the thread's bundle, and are touched
 * under its lock. Stop drops only the poller's reference, so a thread that outlives the wait still
 * has valid handles and memory.
 */
#include "dialog/clip_position_poller.h"

#include <atomic>
#include <cwchar>

#include "common/debuglog.h"
#include "dialog/engine_control.h"
#include "dialog/polling_thread.h"
#include "ui/dispatch_client.h"
#include "winbase/handle.h"
#include "winbase/message.h"
#include "winbase/sync.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"
#include "winbase/window.h"

namespace tavoran {
namespace {

std::atomic<int> g_runningClipThreads{0};

// The zero timeout makes this a mere test. The event is manual reset, so testing it does not clear
// it.
bool ClipPlays(const ClipTime& time) { return WaitForSingleObject(time.playing, 0) == WAIT_OBJECT_0; }

}  // namespace

ClipTime::ClipTime() : playing(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ClipTime::~ClipTime() {
  if (playing) CloseHandle(playing);
}

// Seconds in, for example 75 and 3725 give "01:15 / 62:05".
std::wstring FormatClipTime(int first, int second) {
  wchar_t text[64] = {};
  std::swprintf(text, std::size(text), L"%02d:%02d / %02d:%02d", first / 60, first % 60, second / 60, second % 60);
  return text;
}

int ClipPositionPoller::RunningThreads() { return g_runningClipThreads.load(); }

// What the thread uses, kept alive by the thread as long as it runs.
struct ClipPositionPoller::Shared {
  // Runs when the last holder lets go, either the poller or the thread, so the event cannot be
  // closed while the thread still waits on it.
  ~Shared() {
    if (stopEvent) CloseHandle(stopEvent);
  }
  std::shared_ptr<ClipTime> time;
  CComPtr<IDispatch> control;
  HWND controlWindow = nullptr;
  HWND dialog = nullptr;
  HANDLE stopEvent = nullptr;
};

ClipPositionPoller::ClipPositionPoller() : time_(std::make_shared<ClipTime>()) {}

// Both numbers are read under one lock so that they belong together. With a duration of 200,
// position 75 gives "01:15 / 02:05" and position 0 gives "00:00 / 03:20".
std::wstring ClipPositionPoller::LabelText() const {
  COwnedLockGuard guard(time_->lock);
  return time_->position != 0 ? FormatClipTime(time_->position, time_->duration - time_->position)
                              : FormatClipTime(0, time_->duration);
}

void ClipPositionPoller::Start(IDispatch* control, HWND controlWindow, HWND dialog) {
  shared_ = std::make_shared<Shared>();
  shared_->time = time_;
  shared_->control = control;
  shared_->controlWindow = controlWindow;
  shared_->dialog = dialog;
  shared_->stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hUpdateClipDurationStopEvent = shared_->stopEvent;
  // CreateThread passes one raw pointer, so a shared_ptr on the heap carries the reference; the
  // thread deletes it, or the failure branch below does.
  auto* handed = new std::shared_ptr<Shared>(shared_);
  // Counted before the thread exists, because a quick thread could otherwise count itself down
  // first.
  ++g_runningClipThreads;
  m_hUpdateClipDurationThread = CreateThread(nullptr, 0, &UpdateClipDurationDisplay, handed, 0, nullptr);
  if (!m_hUpdateClipDurationThread) {
    delete handed;
    --g_runningClipThreads;
  }
}

bool ClipPositionPoller::Stop() {
  // Nothing was started or Stop has already run, which lets the destructor call Stop again after
  // an explicit call.
  if (!shared_) return true;
  const bool ended = StopPollingThread(shared_->stopEvent, m_hUpdateClipDurationThread,
                                       L"~CMfcTestDlg: waiting for m_hUpdateClipDurationThread\n",
                                       L"*** Warning: UpdateClip Thread Timeout\n");
  // This is only a copy of the handle; Shared owns it and closes it.
  m_hUpdateClipDurationStopEvent = nullptr;
  shared_.reset();
  return ended;
}

// The engine is asked without the clip time's lock held, so a UI thread that
// holds the lock and waits for the engine cannot deadlock against this thread.
void ClipPositionPoller::Poll(const Shared& shared) {
  ClipTime& time = *shared.time;
  orvaDbgLog(TRACE, 7, L"CMfcTestDlg::UpdateClipDurationDisplay: enter thread\n");
  {
    COwnedLockGuard guard(time.lock);
    time.lastPosition = 0;
  }
  bool resetPosted = false;
  // The wait is both the 100 ms pace and the stop check: a timeout means another round, a signal
  // ends the loop.
  while (WaitForSingleObject(shared.stopEvent, 100) == WAIT_TIMEOUT) {
    bool plays = false;
    int last = 0, duration = 0;
    {
      COwnedLockGuard guard(time.lock);
      plays = ClipPlays(time);
      // Only the last reading is cleared while nothing plays; position stays, so the label's
      // number is not changed here.
      if (!plays) time.lastPosition = 0;
      last = time.lastPosition;
      duration = time.duration;
    }
    if (!plays) continue;
    if (last < duration) {
      if (!IsWindow(shared.controlWindow)) break;
      resetPosted = false;
      LONG now = 0;
      try {
        now = QueryClipPosition(shared.control);
      } catch (const ui::DispatchException& e) {
        orvaDbgLog(TRACE, 1, L"CMfcTestDlg::UpdateClipDurationDisplay: Clip.CurPos failed 0x%x\n",
                   static_cast<unsigned>(e.m_scError));
        // A failed query leaves the stored numbers alone and is tried again on the next round.
        continue;
      }
      COwnedLockGuard guard(time.lock);
      // Compared with the stored value, not with the copy in last, because the lock was free
      // during the engine call and the number may have changed.
      if (now != time.lastPosition) {
        time.lastPosition = time.position = now;
        PostMessageW(shared.dialog, kClipTimeMessage, 0, 0);
      }
    } else if (last > duration && !resetPosted) {
      COwnedLockGuard guard(time.lock);
      time.lastPosition = time.position = 0;
      resetPosted = true;
      PostMessageW(shared.dialog, kClipTimeMessage, 0, 0);
    }
  }
  orvaDbgLog(TRACE, 7, L"CMfcTestDlg::UpdateClipDurationDisplay: leaving thread\n");
}

DWORD ClipPositionPoller::UpdateClipDurationDisplay(LPVOID parameter) {
  {
    const std::unique_ptr<std::shared_ptr<Shared>> handed(static_cast<std::shared_ptr<Shared>*>(parameter));
    Poll(**handed);
  }
  --g_runningClipThreads;  // what it used is released: the thread touches nothing of the process's from here
  return 0;
}

}  // namespace tavoran
