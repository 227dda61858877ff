/*
 * Converts a frame duration to a rate, trying exact table matches before dividing.
 */
#include "core/plugins/encoders/videoencoder/frame_rate.h"

namespace {

struct KnownDuration {
  REFERENCE_TIME duration;
  double rate;
};

// 29.97 has two entries because 1001/30000 s is 333666.67 units, which may be truncated or
// rounded.
constexpr KnownDuration kKnownDurations[] = {{417083, 23.976}, {416666, 24.0},  {400000, 25.0},
                                             {333666, 29.97},  {333667, 29.97}, {333333, 30.0},
                                             {200000, 50.0},   {166833, 59.94}, {166666, 60.0}};

}  // namespace

double FrameRateOf(REFERENCE_TIME avgTimePerFrame) {
  for (const KnownDuration& known : kKnownDurations) {
    if (known.duration == avgTimePerFrame) return known.rate;
  }
  // 500000 gives 20.0; zero or negative durations give 25.0.
  return avgTimePerFrame > 0 ? 10000000.0 / static_cast<double>(avgTimePerFrame) : 25.0;
}
