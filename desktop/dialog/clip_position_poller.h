// The running clip's time: what the time label shows (duration, position, the
// position last read) and the thread that follows the position. Every 100 ms,
// while a clip plays and its last position is below its duration, the thread
// asks the engine for the position ("Clip.CurPos") and, when it changed,
// stores it and posts kClipTimeMessage to the dialog; a position beyond the
// duration is reset to 0 once. It ends when its stop event is signalled or
// the engine control's window is gone; one still running 3500 ms after Stop
// is logged and abandoned: it keeps the clip time and the control alive and
// only posts to the dialog's window.
//
// Threads: the UI thread and the position thread. ClipTime::lock (the
// dialog's m_csClipTime, re-entrant) guards the three numbers; the thread
// never holds it while it calls the engine.
#pragma once

#include <memory>
#include <string>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "common/owned_lock.h"
#include "winbase/message.h"
#include "winbase/types.h"

namespace tavoran {

// Posted to the dialog when the position changed (WM_APP + 3).
inline constexpr UINT kClipTimeMessage = WM_APP + 3;

struct ClipTime {
  ClipTime();
  ~ClipTime();
  ClipTime(const ClipTime&) = delete;
  ClipTime& operator=(const ClipTime&) = delete;

  COwnedLock lock;
  int duration = 0;      // m_nClipDuration: seconds
  int position = 0;      // m_nClipPosition: what the label shows
  int lastPosition = 0;  // m_nLastClipPosition: what the thread read last
  HANDLE playing;        // m_hClipPlayingEvent: manual reset, signalled while a clip plays
};

// "MM:SS / MM:SS"; minutes are not wrapped at 60 (a 62-minute clip shows "62:05").
std::wstring FormatClipTime(int first, int second);

class ClipPositionPoller {
 public:
  ClipPositionPoller();
  ~ClipPositionPoller() { Stop(); }
  ClipPositionPoller(const ClipPositionPoller&) = delete;
  ClipPositionPoller& operator=(const ClipPositionPoller&) = delete;

  ClipTime& Time() const { return *time_; }
  // The label's text for the clip time (under its lock): elapsed / remaining
  // while the position is not 0, else 0 / duration.
  std::wstring LabelText() const;

  // Creates the stop event (auto reset) and starts the thread, which posts to `dialog`.
  void Start(IDispatch* control, HWND controlWindow, HWND dialog);
  // Signals the stop event and waits; false when the thread was abandoned.
  bool Stop();

  // Position threads still running in the process, abandoned ones included.
  static int RunningThreads();

  HANDLE m_hUpdateClipDurationStopEvent = nullptr;
  HANDLE m_hUpdateClipDurationThread = nullptr;

 private:
  struct Shared;
  static DWORD UpdateClipDurationDisplay(LPVOID parameter);
  static void Poll(const Shared& shared);
  std::shared_ptr<ClipTime> time_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavoran
