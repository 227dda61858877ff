// An engine audio level (32768 = 0 dB) as a meter value: decibels above a
// floor of about -50.3 dB on a 0 to 100 scale, truncated; every level at or
// below -50 dB gives 0, a level above full scale more than 100.
#pragma once

namespace tavoran {

int LevelToMeterValue(int level);

}  // namespace tavoran
