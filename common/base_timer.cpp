#include "common/base_timer.h"

#include <limits>

#include "common/debuglog.h"

namespace BS {

namespace {
// A counter that runs backwards or wraps counts as this step.
constexpr LONGLONG kBackwardsStepMs = 4;
constexpr LONGLONG kEnded = std::numeric_limits<LONGLONG>::max();
}  // namespace

CBaseTimer::CBaseTimer(TickSource tickSource) : tick_source_(std::move(tickSource)) {}

void CBaseTimer::Start() {
  COwnedLockGuard guard(lock_);
  state_ = State::kRunning;
  RestartClock();
}

void CBaseTimer::Stop() {
  COwnedLockGuard guard(lock_);
  state_ = State::kStopped;
  RestartClock();
}

void CBaseTimer::Reset() {
  COwnedLockGuard guard(lock_);
  RestartClock();
}

void CBaseTimer::End() {
  COwnedLockGuard guard(lock_);
  state_ = State::kEnded;
}

LONGLONG CBaseTimer::GetTime() {
  COwnedLockGuard guard(lock_);
  if (state_ == State::kEnded) return kEnded;
  if (state_ == State::kRunning) CatchUp();
  return time_;
}

bool CBaseTimer::IsRunning() {
  COwnedLockGuard guard(lock_);
  return state_ == State::kRunning;
}

// Under lock_.
void CBaseTimer::RestartClock() {
  time_ = 0;
  reference_tick_ = tick_source_();
}

// Under lock_: adds the ticks since the last reading.
void CBaseTimer::CatchUp() {
  const LONGLONG now = tick_source_();
  if (now == reference_tick_) return;
  if (now < reference_tick_) {
    // The counter went backwards or wrapped: never run the clock backwards.
    orvaDbgLog(ERROR, 0,
               L"CBaseTimer::TimerUpdateInternal(): Time Difference was %lld. curr_timer: %lld prev_timer: %lld",
               now - reference_tick_, now, reference_tick_);
    time_ += kBackwardsStepMs;
  } else {
    time_ += now - reference_tick_;
  }
  reference_tick_ = now;
}

}  // namespace BS
