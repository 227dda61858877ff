// The wall-clock time in seconds and microseconds since 1970, used for stream
// start times. Kept in the orva namespace: POSIX has its own gettimeofday.
#pragma once

#include "winbase/types.h"

namespace orva {

struct TimeOfDay {
  DWORD seconds;       // since 1970-01-01 00:00:00 UTC
  LONG microseconds;   // 0 to 999000, in steps of 1000
};

// Fills `time` from the system time (UTC); the second argument is ignored. 0.
int gettimeofday(TimeOfDay* time, void* ignored);

// The TimeOfDay of a UTC system time.
TimeOfDay TimeOfDayFromSystemTime(const SYSTEMTIME& utc);

}  // namespace orva
