/*
 * Converts a linear level to a place on a decibel scale: 16384, about -6 dB, gives 88.
 */
#include "controls/level_scale.h"

#include <cmath>

namespace tavoran {

int LevelToMeterValue(int level) {
  static const double floor = 20.0 * std::log10(std::pow(2.0, -15)) + 40.0;
  double decibels = level > 0 ? 20.0 * std::log10(level * std::pow(2.0, -15)) : -HUGE_VAL;
  if (decibels < -50.0) decibels = -50.0;
  return static_cast<int>((decibels - floor) * 100.0 / (0.0 - floor));
}

}  // namespace tavoran
