/*
 * Scales 16-bit samples in place by one gain per side.
 */
#include "dshow/filters/pcm_volume.h"

#include <algorithm>
#include <cmath>

namespace {

double Gain(LONG hundredthsDb) { return hundredthsDb <= kPcmSilence ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0); }

}  // namespace

void ApplyPcmVolume(int16_t* samples, size_t count, int channels, LONG volume, LONG balance) {
  if (volume == 0 && balance == 0) return;
  // Balance 2000 at volume 0 gives left 10^(-2000/2000) = 0.1 and right 1. With the volume at most
  // 0, the results fit 16 bits.
  const double left = Gain(volume + std::min<LONG>(0, -balance));
  const double right = Gain(volume + std::min<LONG>(0, balance));
  for (size_t i = 0; i < count; ++i) {
    const bool rightChannel = channels == 2 && i % 2 == 1;
    samples[i] = static_cast<int16_t>(std::lround(samples[i] * (rightChannel ? right : left)));
  }
}
