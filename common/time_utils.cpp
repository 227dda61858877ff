/*
 * Converts the system's UTC clock to seconds and microseconds since 1970 by way of a FILETIME,
 * which counts 100 ns units since 1601.
 */
#include "common/time_utils.h"

#include "winbase/clock.h"

namespace orva {

namespace {
constexpr ULONGLONG kFileTimeOf1970 = 116444736000000000ull;  // 100 ns units since 1601-01-01
constexpr ULONGLONG kFileTimeUnitsPerSecond = 10000000ull;
}  // namespace

TimeOfDay TimeOfDayFromSystemTime(const SYSTEMTIME& utc) {
  FILETIME fileTime{};
  SystemTimeToFileTime(&utc, &fileTime);
  const ULONGLONG units = (static_cast<ULONGLONG>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  TimeOfDay time;
  time.seconds = static_cast<DWORD>((units - kFileTimeOf1970) / kFileTimeUnitsPerSecond);
  // The division above drops the fraction, so it comes from the milliseconds: 250 ms gives 250000.
  time.microseconds = static_cast<LONG>(utc.wMilliseconds) * 1000;
  return time;
}

int gettimeofday(TimeOfDay* time, void*) {
  if (!time) return 0;
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  *time = TimeOfDayFromSystemTime(utc);
  return 0;
}

}  // namespace orva
