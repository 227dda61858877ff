// A millisecond clock by which the queued sinks pace their output: the time
// since Start, read from the tick source whenever someone asks, so no thread
// has to keep it up to date.
//
// Threads: any thread may Start, Stop, Reset and read it.
// Locks: lock_ guards the state, the time and the reference tick; it is the
// only lock and no other is taken under it.
#pragma once

#include <functional>

#include "common/owned_lock.h"
#include "winbase/clock.h"
#include "winbase/types.h"

namespace BS {

class CBaseTimer {
 public:
  // The millisecond counter the timer follows (32-bit, wrapping).
  using TickSource = std::function<DWORD()>;

  explicit CBaseTimer(TickSource tickSource = timeGetTime);
  virtual ~CBaseTimer() = default;
  CBaseTimer(const CBaseTimer&) = delete;
  CBaseTimer& operator=(const CBaseTimer&) = delete;

  // Restarts the timer at time 0.
  void Start();
  // Stops the timer; the time becomes 0.
  void Stop();
  // Time 0 from now on.
  void Reset();
  // Milliseconds since the last Start; INT64_MAX once the timer was ended,
  // until the next Stop or Start.
  LONGLONG GetTime();
  bool IsRunning();

 protected:
  // Ends the timer without Stop's reset: it reads INT64_MAX and is not running.
  void End();

 private:
  enum class State { kStopped, kRunning, kEnded };

  void RestartClock();
  void CatchUp();

  const TickSource tick_source_;
  State state_ = State::kStopped;
  LONGLONG time_ = 0;
  LONGLONG reference_tick_ = 0;
  COwnedLock lock_;
};

}  // namespace BS
