#include "common/base_timer.h"

#include <cstdint>
#include <limits>

#include "common/debuglog.h"
#include "winbase/thread.h"

namespace BS {

namespace {
constexpr DWORD kPeriodMs = 4;
constexpr LONGLONG kStopped = std::numeric_limits<LONGLONG>::max();
}  // namespace

CBaseTimer::CBaseTimer(TickSource tickSource) : tick_source_(std::move(tickSource)) {}

CBaseTimer::~CBaseTimer() { Stop(); }

void CBaseTimer::Start() {
  Stop();
  COwnedLockGuard state(state_lock_);
  COwnedLockGuard time(time_lock_);
  stop_event_.Reset();
  RestartClock();
  worker_.Start(&CBaseTimer::TimerThread, this);
}

void CBaseTimer::Stop() {
  stop_event_.Set();
  COwnedLockGuard state(state_lock_);
  while (worker_.IsRunning()) Sleep(1);
  COwnedLockGuard time(time_lock_);
  RestartClock();
}

void CBaseTimer::Reset() {
  COwnedLockGuard time(time_lock_);
  RestartClock();
}

LONGLONG CBaseTimer::GetTime() {
  COwnedLockGuard time(time_lock_);
  return time_;
}

bool CBaseTimer::IsRunning() {
  COwnedLockGuard state(state_lock_);
  return worker_.IsRunning();
}

void CBaseTimer::RestartClock() {
  time_ = 0;
  reference_tick_ = tick_source_();
}

void CBaseTimer::TimerThread(void* context, const WorkerRun&) {
  auto* timer = static_cast<CBaseTimer*>(context);
  orvaDbgLog(TRACE, 2, L"CBaseTimer::TimerThread");
  while (!timer->stop_event_.Wait(kPeriodMs)) timer->TimerUpdateInternal();
  COwnedLockGuard time(timer->time_lock_);
  timer->time_ = kStopped;
}

void CBaseTimer::TimerUpdateInternal() {
  COwnedLockGuard time(time_lock_);
  const LONGLONG now = tick_source_();
  if (now < reference_tick_) {
    // The counter went backwards or wrapped: never run the clock backwards.
    orvaDbgLog(ERROR, 0,
               L"CBaseTimer::TimerUpdateInternal(): Time Difference was %lld. curr_timer: %lld prev_timer: %lld",
               now - reference_tick_, now, reference_tick_);
    time_ += kPeriodMs;
  } else {
    time_ += now - reference_tick_;
  }
  reference_tick_ = now;
}

}  // namespace BS
