/*
 * Polls two audio channels on a thread of its own and posts the results to the meters. Start packs
 * what the thread needs into a shared block and hands it a reference; Stop signals the event,
 * waits and drops the poller's own reference. Whichever side lets go last frees the block, so a
 * thread that outlasts Stop still has valid data.
 */
#include "dialog/audio_level_poller.h"

#include <atomic>

#include "common/debuglog.h"
#include "controls/level_scale.h"
#include "controls/vu_meter.h"
#include "dialog/engine_control.h"
#include "ui/dispatch_client.h"
#include "winbase/handle.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

namespace tavoran {
namespace {

std::atomic<int> g_runningThreads{0};

}  // namespace

int AudioLevelPoller::RunningThreads() { return g_runningThreads.load(); }

// What the thread uses, kept alive by the thread as long as it runs.
struct AudioLevelPoller::Shared {
  ~Shared() {
    // The event closes with the last reference, so a thread still waiting on it never holds a
    // closed handle.
    if (stopEvent) CloseHandle(stopEvent);
  }
  CComPtr<IDispatch> control;
  HWND controlWindow = nullptr;
  HWND meters[2] = {nullptr, nullptr};
  HANDLE stopEvent = nullptr;
};

void AudioLevelPoller::Start(IDispatch* control, HWND controlWindow, HWND meter0, HWND meter1) {
  shared_ = std::make_shared<Shared>();
  shared_->control = control;
  shared_->controlWindow = controlWindow;
  shared_->meters[0] = meter0;
  shared_->meters[1] = meter1;
  shared_->stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hUpdateAudioLevelStopEvent = shared_->stopEvent;
  // CreateThread passes a single pointer, so the reference travels in a heap object that the
  // thread takes over and deletes.
  auto* handed = new std::shared_ptr<Shared>(shared_);
  // Counted before the thread exists, because a quick thread could otherwise subtract itself
  // first; a failed start takes the count back.
  ++g_runningThreads;
  m_hUpdateAudioLevelControlThread = CreateThread(nullptr, 0, &UpdateAudioLevelControl, handed, 0, nullptr);
  if (!m_hUpdateAudioLevelControlThread) {
    delete handed;
    --g_runningThreads;
  }
}

bool AudioLevelPoller::Stop() {
  if (!shared_) return true;
  const bool ended = StopPollingThread(shared_->stopEvent, m_hUpdateAudioLevelControlThread,
                                       L"~CMfcTestDlg: waiting for m_hUpdateAudioLevelControlThread\n",
                                       L"*** Warning: AudioLevel Thread Timeout\n");
  m_hUpdateAudioLevelStopEvent = nullptr;
  shared_.reset();
  return ended;
}

void AudioLevelPoller::Poll(const Shared& shared) {
  orvaDbgLog(TRACE, 7, L"CMfcTestDlg::UpdateAudioLevelControl: enter thread\n");
  // One wait serves as both the 100 ms pace and the stop check; any result other than a timeout
  // ends the loop.
  while (WaitForSingleObject(shared.stopEvent, 100) == WAIT_TIMEOUT) {
    for (LONG channel = 0; channel < 2 && IsWindow(shared.controlWindow); ++channel) {
      try {
        CVuMeterCtrl::PostValue(shared.meters[channel], LevelToMeterValue(QueryAudioLevel(shared.control, channel)));
      } catch (const ui::DispatchException& e) {
        orvaDbgLog(TRACE, 1, L"CMfcTestDlg::UpdateAudioLevelControl: GetAudioLevel failed 0x%x\n",
                   static_cast<unsigned>(e.m_scError));
      }
    }
  }
  orvaDbgLog(TRACE, 7, L"CMfcTestDlg::UpdateAudioLevelControl: leaving thread\n");
}

DWORD AudioLevelPoller::UpdateAudioLevelControl(LPVOID parameter) {
  {
    // The inner scope releases the reference before the count drops, so a count of 0 means the
    // threads have let go of their blocks.
    const std::unique_ptr<std::shared_ptr<Shared>> handed(static_cast<std::shared_ptr<Shared>*>(parameter));
    Poll(**handed);
  }
  --g_runningThreads;  // what it used is released: the thread touches nothing of the process's from here
  return 0;
}

}  // namespace tavoran
