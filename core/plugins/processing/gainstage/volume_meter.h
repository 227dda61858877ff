// What the volume filter's property page shows for a level: the meter
// position from -90.3 dB (one step of 16-bit audio) to 0 dB, and its colour.
// Pure code; the property page draws it.
#pragma once

#include "winbase/types.h"

inline constexpr int kMeterRedFromPercent = 71;

// 20 log10(level / 32768) dB, -90 for a level of 0 or one below -90 dB.
double LevelDb(LONG level);
// The meter position of an average level, 0 to 100 (levels above full scale
// stay at 100).
int MeterPercent(LONG level);
// Green (0, 128, 0) below 71 percent, red (255, 0, 0) from there on, as 0x00BBGGRR.
DWORD MeterColour(int percent);
