// What the engine's adaptive bitrate keeps from one RTMP writer statistics
// event to the next during one broadcast (it starts afresh with every
// broadcast, so a round-trip time met on one server never holds back the
// next broadcast to another).
#pragma once

#include <cstdint>

namespace engine {

struct AdaptiveBitrateState {
  int events = 0;              // statistics events since the last decision
  double smoothedFill = 0;     // send-buffer fill ratio
  double smoothedBitrate = 0;  // output bit/s
  std::uint64_t rttSum = 0;    // ms, since the last decision
  int fallbackCount = 0;       // events without an acknowledged-payload bitrate
  bool started = false;        // the first event took the maximum achieved bitrate
  int maxAchievedBitrate = 0;
  int lowestRttAverage = 1000;  // ms
};

// What one decision does to output 0's video bitrate.
struct AdaptiveChange {
  enum class Kind { kNone, kIncrease, kDecrease };
  Kind kind = Kind::kNone;
  int bitrate = 0;       // bit/s
  bool restart = false;  // the cut is deep: the stream restarts
  int percent = 0;       // the new bitrate in percent of the old (a decrease)
};

}  // namespace engine
