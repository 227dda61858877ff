// The audio level polling thread: every 100 ms, while the engine control
// still has its window, it asks the engine for the level of channel 0 and
// then 1, turns each into a meter value and posts it to that meter's window
// (the meter draws and runs its fall-back timer on the UI thread). It ends
// when its stop event is signalled; one still running 3500 ms later is
// logged and abandoned: it keeps what it uses alive and never touches the dialog.
//
// Threads: Start and Stop on the UI thread; the polling thread takes no lock
// (its state is fixed before it starts and it only posts to the meters).
#pragma once

#include <memory>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "dialog/polling_thread.h"
#include "winbase/types.h"

namespace tavoran {

class AudioLevelPoller {
 public:
  AudioLevelPoller() = default;
  ~AudioLevelPoller() { Stop(); }
  AudioLevelPoller(const AudioLevelPoller&) = delete;
  AudioLevelPoller& operator=(const AudioLevelPoller&) = delete;

  // Creates the stop event (auto reset) and starts the thread.
  void Start(IDispatch* control, HWND controlWindow, HWND meter0, HWND meter1);
  // Signals the stop event and waits; false when the thread was abandoned.
  bool Stop();

  // Polling threads still running in the process, abandoned ones included.
  static int RunningThreads();

  HANDLE m_hUpdateAudioLevelStopEvent = nullptr;
  HANDLE m_hUpdateAudioLevelControlThread = nullptr;

 private:
  struct Shared;
  static DWORD UpdateAudioLevelControl(LPVOID parameter);
  static void Poll(const Shared& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavoran
