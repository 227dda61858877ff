/*
 * Gives each PCM frame a start and stop time by counting samples from a base. A sample's start
 * time waits until the bytes held before it are consumed, and the frame that begins in that sample
 * then takes it as the new base.
 */
#include "core/plugins/decoders/audiofilter/audio_frame_clock.h"

void AudioFrameClock::Reset() { *this = AudioFrameClock(); }

void AudioFrameClock::OnSample(std::optional<REFERENCE_TIME> start, bool discontinuity, size_t heldBytes) {
  // A break without a time restarts at 0; a sample with neither leaves the count running.
  if (!start && discontinuity) start = 0;
  if (!start) return;
  waiting_ = start;
  heldBefore_ = heldBytes;
}

void AudioFrameClock::Consumed(size_t bytes) { heldBefore_ = heldBefore_ > bytes ? heldBefore_ - bytes : 0; }

REFERENCE_TIME AudioFrameClock::TimeAfter(long long samples) const {
  // No frame has set a rate yet, and this also prevents a division by zero.
  if (rate_ <= 0) return base_;
  // Counted in samples from the last time, so no rounding accumulates.
  return base_ + (samples * kTimeUnitsPerSecond + rate_ / 2) / rate_;
}

void AudioFrameClock::Stamp(bool beganInTimedSample, int samples, int rate, REFERENCE_TIME* start,
                            REFERENCE_TIME* stop) {
  if (waiting_ && beganInTimedSample) {
    base_ = *waiting_;
    samplesSinceBase_ = 0;
    waiting_.reset();
  } else if (rate != rate_) {
    // Fixes the time reached under the old rate before rate_ changes, so earlier samples are not
    // counted at the new one.
    base_ = TimeAfter(samplesSinceBase_);
    samplesSinceBase_ = 0;
  }
  rate_ = rate;
  *start = TimeAfter(samplesSinceBase_);
  // Each stop is the next frame's start unless a new time arrives: 1024 samples at 48000 Hz end at
  // 213333, three such frames at exactly 640000.
  samplesSinceBase_ += samples > 0 ? samples : 0;
  *stop = TimeAfter(samplesSinceBase_);
}
