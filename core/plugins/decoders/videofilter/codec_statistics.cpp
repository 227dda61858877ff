/*
 * Splits a streaming thread's time among idle, processing and delivering, and counts frames, over
 * successive intervals. Each SetState charges the ticks since the last change to the state being
 * left, then lets Report decide whether the interval is over. Report converts ticks to
 * milliseconds, hands the result to the sink and clears the accumulators. Init supplies the sink
 * and leaves measuring off; Start turns it on, and SetState and Count do nothing until then.
 */
#include "core/plugins/decoders/videofilter/codec_statistics.h"

#include <climits>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/clock.h"

namespace {

constexpr int kIdleSlot = 1;
// A Counter value is added to this, so kIn lands in slot 4 and kFail in slot 7, the last of the
// array.
constexpr int kCountSlot = 4;  // In, Out, Drop, Fail follow

// States 0, 1 and 2 map to slots 1, 2 and 3; an unknown state is charged to idle.
int SlotOf(int state) {
  if (state == CCodecStatistics::kProcessing) return 2;
  if (state == CCodecStatistics::kDelivering) return 3;
  return kIdleSlot;
}

}  // namespace

CCodecStatistics::Clock CCodecStatistics::PerformanceCounter() {
  return {[] {
            LARGE_INTEGER now{};
            QueryPerformanceCounter(&now);
            return static_cast<LONGLONG>(now.QuadPart);
          },
          [] {
            LARGE_INTEGER frequency{};
            QueryPerformanceFrequency(&frequency);
            return static_cast<LONGLONG>(frequency.QuadPart);
          }};
}

void CCodecStatistics::Init(ICodecStatisticsSink* sink) {
  sink_ = sink;
  frequency_ = clock_.frequency();
  Reset();
  running_ = false;
}

bool CCodecStatistics::HasFrequency() {
  // The frequency is asked for again as long as it is not positive; Report divides by it and so
  // must pass through here first.
  if (frequency_ <= 0) frequency_ = clock_.frequency();
  return frequency_ > 0;
}

void CCodecStatistics::Reset() {
  for (LONGLONG& value : accumulators_) value = 0;
}

void CCodecStatistics::Start(int intervalMs) {
  if (intervalMs < 1) return;
  orvaDbgLogTrace(1, "CodecStatistics: Start - Interval %d ms", intervalMs);
  intervalMs_ = intervalMs;
  state_ = kIdle;
  HasFrequency();
  lastChange_ = intervalStart_ = clock_.counter();
  Reset();
  running_ = true;
}

void CCodecStatistics::SetState(int state, bool force) {
  if (!running_) return;
  HasFrequency();
  const LONGLONG now = clock_.counter();
  // The time belongs to the old state, so this must precede the assignment of state_. A counter
  // that ran backwards adds 0.
  accumulators_[SlotOf(state_)] += lastChange_ < now ? now - lastChange_ : 0;
  state_ = state;
  lastChange_ = now;
  Report(now, force);
}

void CCodecStatistics::Count(int counter, int n) {
  if (!running_ || counter < kIn || counter > kFail || n <= 0) return;
  accumulators_[kCountSlot + counter] += n;
}

void CCodecStatistics::Report(LONGLONG now, bool force) {
  if (!running_ || !HasFrequency()) return;
  if (intervalStart_ > now) intervalStart_ = now;
  // With 10,000,000 ticks per second, 25,000,000 elapsed ticks give 2500 ms, which ends a 2000 ms
  // interval but not a 3000 ms one.
  const LONGLONG elapsedMs = (now - intervalStart_) * 1000 / frequency_;
  if (!force && (intervalMs_ == 0 || elapsedMs < intervalMs_)) return;
  const auto milliseconds = [&](int slot) {
    return static_cast<LONGLONG>(static_cast<unsigned long long>(accumulators_[slot]) * 1000 / frequency_);
  };
  report_ = {elapsedMs,
             milliseconds(kIdleSlot),
             milliseconds(2),
             milliseconds(3),
             accumulators_[kCountSlot + kIn],
             accumulators_[kCountSlot + kOut],
             accumulators_[kCountSlot + kDrop],
             accumulators_[kCountSlot + kFail]};
  bool delivered = false;
  if (sink_) {
    try {
      // The sink gets a pointer to the member, whose contents last until the next report
      // overwrites them. An exception counts as not delivered, and the interval is closed either
      // way.
      delivered = sink_->OnStatistics(&report_);
    } catch (...) {
      delivered = false;
    }
  }
  if (!delivered) orvaDbgLogTrace(1, "CodecStatistics: Failed to notify event");
  orvaDbgLogTrace(
      9, "CodecStatistics: Interval %lld Idle %lld Process %lld Deliver %lld In %lld Out %lld Drop %lld Fail %lld",
      report_.Interval, report_.Idle, report_.Process, report_.Deliver, report_.In, report_.Out, report_.Drop,
      report_.Fail);
  intervalStart_ = now;
  Reset();
}

void CCodecStatistics::Stop() {
  if (!running_) return;
  intervalMs_ = 0;
  HasFrequency();
  const LONGLONG now = clock_.counter();
  accumulators_[SlotOf(state_)] += lastChange_ < now ? now - lastChange_ : 0;
  state_ = kIdle;
  lastChange_ = now;
  // Report returns at once when running_ is false, so the flag is cleared only after this forced
  // last report.
  Report(now, true);
  running_ = false;
}
