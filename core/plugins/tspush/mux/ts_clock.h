// The transport stream's clock values: 90 kHz PES timestamps and the 27 MHz
// program clock reference.
#pragma once

#include "winbase/types.h"

// Stream times are written 300 ms late: the PCR follows the decode times
// unshifted, so every unit arrives that long before it is due.
inline constexpr LONGLONG kTimestampShiftMs = 300;

// A stream time in ms as a PES timestamp at 90 kHz (the 33 bits written are
// its low bits).
LONGLONG PesTimestampFromMs(LONGLONG ms);

struct TsPcr {
  ULONGLONG base;   // 90 kHz, 33 bits
  DWORD extension;  // 0 to 299
};

// The PCR of a time in seconds, rounded to the 27 MHz tick; negative times
// (and infinite or NaN ones) give 0. The base wraps after 2^33 ticks of
// 90 kHz (about 26.5 hours), as the field does.
TsPcr PcrFromSeconds(double seconds);
