// A millisecond clock advanced by its own thread every 4 ms, by which the
// queued sinks pace their output.
//
// Threads: the timer thread (a CWorkerThread) updates the time; any thread may
// Start, Stop, Reset and read it.
// Locks: state_lock_ serialises Start, Stop and IsRunning; time_lock_ guards
// the time and the reference tick. Order: state_lock_ before time_lock_. The
// timer thread takes only time_lock_, so Stop can wait for the thread's end
// while holding state_lock_.
#pragma once

#include <functional>

#include "common/event_handle.h"
#include "common/owned_lock.h"
#include "common/worker_thread.h"
#include "winbase/clock.h"
#include "winbase/types.h"

namespace BS {

class CBaseTimer {
 public:
  // The millisecond counter the timer follows (32-bit, wrapping).
  using TickSource = std::function<DWORD()>;

  explicit CBaseTimer(TickSource tickSource = timeGetTime);
  virtual ~CBaseTimer();
  CBaseTimer(const CBaseTimer&) = delete;
  CBaseTimer& operator=(const CBaseTimer&) = delete;

  // Stops the timer, then restarts it at time 0.
  void Start();
  // Ends the timer thread and waits for it; the time becomes 0.
  void Stop();
  // Time 0 from now on.
  void Reset();
  // Milliseconds since the last Start; INT64_MAX once the timer thread has
  // ended, until the next Stop or Start.
  LONGLONG GetTime();
  bool IsRunning();

 protected:
  // A derived timer may end the timer thread itself, without Stop's reset.
  CEventHandle stop_event_{true};
  CWorkerThread worker_;

 private:
  static void TimerThread(void* context, const WorkerRun& run);
  void TimerUpdateInternal();
  void RestartClock();

  const TickSource tick_source_;
  LONGLONG time_ = 0;
  LONGLONG reference_tick_ = 0;
  COwnedLock state_lock_;
  COwnedLock time_lock_;
};

}  // namespace BS
