/*
 * Maps a level to decibels, then to a meter position that is linear in decibels, and that to a
 * colour.
 */
#include "core/plugins/processing/gainstage/volume_meter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFullScale = 32768.0;
constexpr double kFloorDb = -90.0;
constexpr DWORD kGreen = 0x008000;
constexpr DWORD kRed = 0x0000FF;

// The level of one step of 16-bit audio, the meter's bottom.
double BottomDb() { return 20.0 * std::log10(1.0 / kFullScale); }

}  // namespace

double LevelDb(LONG level) {
  if (level <= 0) return kFloorDb;
  return std::max(kFloorDb, 20.0 * std::log10(level / kFullScale));
}

int MeterPercent(LONG level) {
  const double bottom = BottomDb();
  // Level 1024 is -30.1 dB: (-30.1 + 90.3) x 100 / 90.3 = 66.7, cut to 66 and so green.
  const double percent = (LevelDb(level) - bottom) * 100.0 / (0.0 - bottom);
  return std::clamp(static_cast<int>(percent), 0, 100);
}

DWORD MeterColour(int percent) { return percent < kMeterRedFromPercent ? kGreen : kRed; }
