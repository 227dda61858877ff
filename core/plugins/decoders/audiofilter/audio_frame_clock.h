// The times of decoded audio frames. A sample's start time belongs to the
// first frame that begins in that sample's bytes; every other frame starts
// where the previous one ended (its sample count at its rate), and each
// frame stops where it ends. A discontinuity without a time starts again at 0.
// Not thread-safe: the decoder uses it under its codec lock.
#pragma once

#include <cstddef>
#include <optional>

#include "winbase/types.h"

// 100-ns units in a second, the unit of sample times.
inline constexpr long long kTimeUnitsPerSecond = 10000000;

class AudioFrameClock {
 public:
  // Back to 0 with no time waiting (start and stop of streaming).
  void Reset();
  // A sample arrives behind `heldBytes` bytes still buffered from earlier samples.
  void OnSample(std::optional<REFERENCE_TIME> start, bool discontinuity, size_t heldBytes);
  // True when the buffer's front lies in the bytes of the sample whose time waits.
  bool FrontInTimedSample() const { return heldBefore_ == 0; }
  // `bytes` left the front of the buffer.
  void Consumed(size_t bytes);
  // The times of a decoded frame of `samples` at `rate` that began at the
  // front (`beganInTimedSample` as FrontInTimedSample said before it decoded).
  void Stamp(bool beganInTimedSample, int samples, int rate, REFERENCE_TIME* start, REFERENCE_TIME* stop);

 private:
  REFERENCE_TIME TimeAfter(long long samples) const;

  std::optional<REFERENCE_TIME> waiting_;
  size_t heldBefore_ = 0;
  REFERENCE_TIME base_ = 0;
  long long samplesSinceBase_ = 0;
  int rate_ = 0;
};
