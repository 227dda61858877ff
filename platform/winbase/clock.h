// Tick counters, the performance counter and wall-clock times.
//
// GetTickCount, GetTickCount64 and timeGetTime read one monotonic millisecond
// clock (the 32-bit forms wrap); the performance counter reads the same clock
// in nanoseconds. Wall-clock times come from the system clock. FILETIME counts
// 100 ns units since 1601-01-01 UTC; SYSTEMTIME's wDayOfWeek is 0 for Sunday.
#pragma once

#include "winbase/types.h"

using MMRESULT = UINT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// The clock's resolution is always fine enough; these only succeed.
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);

// FALSE (ERROR_INVALID_PARAMETER) for times outside years 1601 to 30827 or
// for fields out of range; wDayOfWeek is ignored on input.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Applies the local time zone's offset in force at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
