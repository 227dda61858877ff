/*
 * Implements the Win32 clock calls on std::chrono and the POSIX time zone lookup. The wall-clock
 * calls meet in one 64-bit count of 100 ns units: FILETIME halves are joined into it, calendar
 * fields are computed from it, and results are split back into halves. The tick and performance
 * counters stay apart from this and read steady_clock, so setting the system time does not move
 * them.
 */
#include "winbase/clock.h"

#include <chrono>
#include <ctime>

#include "winbase/error.h"
#include "winbase/hresult.h"

using namespace std::chrono;

namespace {

constexpr ULONGLONG kUnitsPerSecond = 10'000'000;  // FILETIME units (100 ns)
constexpr ULONGLONG kUnitsPerDay = 86'400 * kUnitsPerSecond;
constexpr ULONGLONG kUnixEpochUnits = 11'644'473'600ULL * kUnitsPerSecond;  // 1970-01-01 in FILETIME units
// Also the first value with its top bit set, so anything below it converts to LONGLONG without
// turning negative.
constexpr ULONGLONG kFirstInvalidUnits = 0x8000000000000000ULL;           // past 30828-09-14
constexpr sys_days kFileTimeEpoch = sys_days{year{1601} / January / 1};

ULONGLONG ToUnits(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromUnits(ULONGLONG units) {
  return FILETIME{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
}

// Drops what is below 100 ns. One second after the Unix epoch is 1'000'000'000 ns, which adds
// 10'000'000 units to kUnixEpochUnits.
ULONGLONG NowUnits() {
  const auto sinceUnixEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kUnixEpochUnits + static_cast<ULONGLONG>(sinceUnixEpoch / 100);
}

// Seconds east of UTC of the local time zone at `units` (a UTC FILETIME).
LONGLONG LocalOffsetSeconds(ULONGLONG units) {
  // Both terms are signed before the subtraction, so a time before 1970 gives a negative time_t
  // instead of wrapping.
  const time_t seconds = static_cast<time_t>(units / kUnitsPerSecond) - static_cast<time_t>(kUnixEpochUnits / kUnitsPerSecond);
  struct tm local {};
  // When the zone lookup fails the offset is 0 and local time equals UTC.
  return localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;
}

SYSTEMTIME SystemTimeFromUnits(ULONGLONG units) {
  const sys_days day = kFileTimeEpoch + days{static_cast<int>(units / kUnitsPerDay)};
  const year_month_day date{day};
  // 10'000 units make a millisecond; the rest is dropped. 45'296'789 ms comes out as 12:34:56.789.
  const ULONGLONG ms = (units % kUnitsPerDay) / 10'000;
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(static_cast<int>(date.year()));
  time.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  time.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
  time.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  time.wHour = static_cast<WORD>(ms / 3'600'000);
  time.wMinute = static_cast<WORD>(ms / 60'000 % 60);
  time.wSecond = static_cast<WORD>(ms / 1'000 % 60);
  time.wMilliseconds = static_cast<WORD>(ms % 1'000);
  return time;
}

BOOL InvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

// Keeps the low 32 bits, so it wraps after 2^32 ms, about 49.7 days. The unsigned difference of
// two readings stays right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD timeGetTime() { return GetTickCount(); }

MMRESULT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }

MMRESULT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) return InvalidParameter();
  // The unit must agree with the frequency that QueryPerformanceFrequency reports.
  counter->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return InvalidParameter();
  frequency->QuadPart = 1'000'000'000;
  return TRUE;
}

void GetSystemTime(SYSTEMTIME* time) { *time = SystemTimeFromUnits(NowUnits()); }

void GetLocalTime(SYSTEMTIME* time) {
  // One reading serves both the offset and the sum. West of UTC the offset is negative: its
  // unsigned product wraps, and the addition wraps back to the earlier time.
  const ULONGLONG now = NowUnits();
  *time = SystemTimeFromUnits(now + LocalOffsetSeconds(now) * kUnitsPerSecond);
}

void GetSystemTimeAsFileTime(FILETIME* time) { *time = FromUnits(NowUnits()); }

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime || ToUnits(*fileTime) >= kFirstInvalidUnits) return InvalidParameter();
  *systemTime = SystemTimeFromUnits(ToUnits(*fileTime));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (!systemTime || !fileTime) return InvalidParameter();
  const SYSTEMTIME& t = *systemTime;
  const year_month_day date{year{t.wYear}, month{t.wMonth}, day{t.wDay}};
  // The year limit keeps results below kFirstInvalidUnits, and date.ok() refuses days such as 30
  // February.
  if (t.wYear < 1601 || t.wYear > 30827 || !date.ok() || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    return InvalidParameter();
  }
  const auto dayCount = static_cast<ULONGLONG>((sys_days{date} - kFileTimeEpoch).count());
  const ULONGLONG ms = ((t.wHour * 60ULL + t.wMinute) * 60 + t.wSecond) * 1'000 + t.wMilliseconds;
  *fileTime = FromUnits(dayCount * kUnitsPerDay + ms * 10'000);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return InvalidParameter();
  const ULONGLONG units = ToUnits(*utc);
  if (units >= kFirstInvalidUnits) return InvalidParameter();
  // Signed, because a zone west of UTC can push a time near 1601 below zero: 0 units one hour west
  // gives -36'000'000'000, which is refused.
  const LONGLONG localUnits =
      static_cast<LONGLONG>(units) + LocalOffsetSeconds(units) * static_cast<LONGLONG>(kUnitsPerSecond);
  if (localUnits < 0 || static_cast<ULONGLONG>(localUnits) >= kFirstInvalidUnits) return InvalidParameter();
  *local = FromUnits(static_cast<ULONGLONG>(localUnits));
  return TRUE;
}
