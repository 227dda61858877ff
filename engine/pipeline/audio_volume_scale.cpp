/*
 * Maps volumes between a linear percentage and a logarithmic attenuation, testing both ends first
 * so that log10 gets only values between 0 and 1.
 */
#include "engine/pipeline/audio_volume_scale.h"

#include <cmath>

namespace engine {

LONG PreviewVolumeToRenderer(int volume) {
  if (volume <= 0) return -10000;
  if (volume >= 100) return 0;
  // 50 gives log10(0.5) x 5000 = -1505.15, which rounds to -1505.
  return static_cast<LONG>(std::floor(std::log10(volume / 100.0) * 5000 + 0.5));
}

int RendererVolumeToPreview(LONG rendererVolume) {
  if (rendererVolume <= -10000) return 0;
  if (rendererVolume >= 0) return 100;
  return static_cast<int>(std::floor(std::pow(10.0, rendererVolume / 5000.0) * 100 + 0.5));
}

int MixLevelPercent(double level) {
  const double percent = level * 100;
  const int whole = static_cast<int>(percent);
  return percent - whole >= 0.5 ? whole + 1 : whole;
}

}  // namespace engine
