/*
 * Checks tick counters, the performance counter, wall clock time and the conversions between
 * FILETIME, SYSTEMTIME and local time. Readings of the running clock are bracketed by other
 * readings or compared with a tolerance, since time passes between calls, while the calendar tests
 * use fixed values. Units and FileTime turn a FILETIME into one 64-bit count and back, so the
 * tests can use plain arithmetic. Tests that need a certain zone change TZ for the whole process
 * through ScopedTimeZone.
 */
#include "winbase/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace {

constexpr LONGLONG kUnitsPerSecond = 10'000'000;
// The span from 1601-01-01 to 1970-01-01 in FILETIME's 100 ns units: 11,644,473,600 seconds times
// 10,000,000.
constexpr ULONGLONG kUnixEpochUnits = 116444736000000000ULL;

ULONGLONG Units(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
FILETIME FileTime(ULONGLONG units) { return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)}; }

TEST(TickClock, MonotonicAndConsistentAcrossForms) {
  ULONGLONG previous = GetTickCount64();
  for (int i = 0; i < 10000; ++i) {
    const ULONGLONG now = GetTickCount64();
    ASSERT_GE(now, previous);
    previous = now;
  }
  // The 32-bit readings fall between these two. Unsigned subtraction keeps the check valid across
  // a wrap: from 0xFFFFFFFE to 3 is 5 ticks.
  const ULONGLONG before = GetTickCount64();
  const DWORD ticks = GetTickCount();
  const DWORD multimedia = timeGetTime();
  const ULONGLONG after = GetTickCount64();
  // The 32-bit forms are the low part of the same clock (compared modulo 2^32).
  EXPECT_LE(static_cast<DWORD>(ticks - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
  EXPECT_LE(static_cast<DWORD>(multimedia - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));

  Sleep(20);
  EXPECT_GE(GetTickCount64() - after, 20u);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

TEST(PerformanceCounter, CountsNanosecondsMonotonically) {
  LARGE_INTEGER frequency{}, start{}, end{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
  ASSERT_TRUE(QueryPerformanceCounter(&start));
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&end));
  // A fiftieth of a second is 20 ms, the length of the sleep, or 20,000,000 counts.
  EXPECT_GE(end.QuadPart - start.QuadPart, frequency.QuadPart / 50);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(WallClock, AgreesWithTheSystemClock) {
  // The precise system clock (time() reads a coarse one that may lag a tick
  // behind, so across a second's boundary it could answer the second before).
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const LONGLONG before = now();
  FILETIME fileTime{};
  GetSystemTimeAsFileTime(&fileTime);
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  const LONGLONG after = now();

  // The division drops the fraction, giving whole seconds like the two bracketing readings, so
  // equality with either is accepted.
  const LONGLONG seconds = static_cast<LONGLONG>((Units(fileTime) - kUnixEpochUnits) / kUnitsPerSecond);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  FILETIME fromSystemTime{};
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fromSystemTime));
  // The two times come from separate calls and SYSTEMTIME holds only milliseconds, so either may
  // be the larger. The cast to a signed type turns a wrapped difference into a small negative one.
  const LONGLONG apart = static_cast<LONGLONG>(Units(fromSystemTime) - Units(fileTime));
  EXPECT_LE(std::llabs(apart), 2 * kUnitsPerSecond);
  struct tm expected {};
  gmtime_r(&after, &expected);
  EXPECT_EQ(utc.wDayOfWeek, expected.tm_wday) << "0 is Sunday";
}

TEST(WallClock, LocalTimeIsUtcPlusTheZoneOffset) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME utcNow{};
  GetSystemTimeAsFileTime(&utcNow);
  FILETIME localAsFileTime{};
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localAsFileTime));

  const time_t now = time(nullptr);
  struct tm zone {};
  localtime_r(&now, &zone);
  // The local fields were converted as if they were UTC, so what remains is the zone offset. One
  // hour east gives about 36,000,000,000 units.
  const LONGLONG difference = static_cast<LONGLONG>(Units(localAsFileTime) - Units(utcNow));
  EXPECT_NEAR(static_cast<double>(difference), static_cast<double>(zone.tm_gmtoff * kUnitsPerSecond),
              2.0 * kUnitsPerSecond);
}

struct CalendarCase {
  ULONGLONG units;
  SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
};

// The cases take in both epochs, a leap day, the last millisecond of a year and a far year. Each
// count is a whole number of milliseconds, without which the way back could not return the same
// units.
const CalendarCase kCalendar[] = {
    {0x0, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {0x19db1ded53e8000, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {0x1bf82b162c9fc50, {2000, 2, 2, 29, 12, 34, 56, 789}},
    {0x1db5be019ba18f0, {2024, 12, 2, 31, 23, 59, 59, 999}},
    {0x7fff35f4f06c58f0, {30827, 12, 5, 31, 23, 59, 59, 999}},
};

void ExpectSameTime(const SYSTEMTIME& actual, const SYSTEMTIME& expected) {
  EXPECT_EQ(actual.wYear, expected.wYear);
  EXPECT_EQ(actual.wMonth, expected.wMonth);
  EXPECT_EQ(actual.wDayOfWeek, expected.wDayOfWeek);
  EXPECT_EQ(actual.wDay, expected.wDay);
  EXPECT_EQ(actual.wHour, expected.wHour);
  EXPECT_EQ(actual.wMinute, expected.wMinute);
  EXPECT_EQ(actual.wSecond, expected.wSecond);
  EXPECT_EQ(actual.wMilliseconds, expected.wMilliseconds);
}

TEST(TimeConversion, FileTimeAndSystemTimeRoundTrip) {
  for (const CalendarCase& c : kCalendar) {
    SCOPED_TRACE(c.time.wYear);
    const FILETIME fileTime = FileTime(c.units);
    SYSTEMTIME converted{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &converted));
    ExpectSameTime(converted, c.time);

    SYSTEMTIME input = c.time;
    input.wDayOfWeek = 6;  // ignored
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&input, &back));
    EXPECT_EQ(Units(back), c.units);
  }

  // The largest accepted count, one below the value refused in the next test. It is converted one
  // way only, because SYSTEMTIME cuts the seconds 5.4775807 to 5 and 477 ms.
  const FILETIME last = FileTime(0x7FFFFFFFFFFFFFFFULL);
  SYSTEMTIME converted{};
  ASSERT_TRUE(FileTimeToSystemTime(&last, &converted));
  ExpectSameTime(converted, SYSTEMTIME{30828, 9, 4, 14, 2, 48, 5, 477});
}

TEST(TimeConversion, RejectsTimesOutOfRange) {
  const FILETIME tooLate = FileTime(0x8000000000000000ULL);
  SYSTEMTIME unused{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &unused));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Each entry has one field just outside its range, including 29 February in a common year. Year
  // 30828 is refused here as input, although the opposite conversion can produce it.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},   {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},   {2024, 2, 0, 30, 0, 0, 0, 0},
      {2024, 4, 0, 0, 0, 0, 0, 0},   {2024, 4, 0, 1, 24, 0, 0, 0},   {2024, 4, 0, 1, 0, 60, 0, 0},
      {2024, 4, 0, 1, 0, 0, 60, 0},  {2024, 4, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& time : bad) {
    // The marker value shows that a refused conversion leaves its output alone, and clearing the
    // last error first keeps an older code from passing the check.
    FILETIME untouched = FileTime(123);
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&time, &untouched))
        << time.wYear << "-" << time.wMonth << "-" << time.wDay << " " << time.wHour << ":" << time.wMinute << ":"
        << time.wSecond << "." << time.wMilliseconds;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Units(untouched), 123u);
  }
}

// Sets TZ for one test and puts the previous zone back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // empty optional means TZ was not set, so the destructor removes it instead of setting an
    // empty string.
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(TimeConversion, LocalFileTimeUsesTheOffsetInForceAtThatTime) {
  // POSIX zone strings count west as positive, so -1 is one hour east. Summer time runs from the
  // last Sunday of March to the last Sunday of October.
  ScopedTimeZone zone("ORV-1ORVS,M3.5.0,M10.5.0/3");  // +1 h, +2 h in summer
  const ULONGLONG january = 0x1db5be019ba18f0;        // 2024-12-31 23:59:59.999 UTC
  // Going back 170 days from 31 December 2024 gives 14 July, well inside summer time.
  const ULONGLONG july = january - 170ULL * 86400 * kUnitsPerSecond;
  const struct {
    ULONGLONG utc;
    LONGLONG offsetHours;
  } cases[] = {{january, 1}, {july, 2}};
  for (const auto& c : cases) {
    const FILETIME utc = FileTime(c.utc);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(static_cast<LONGLONG>(Units(local) - c.utc), c.offsetHours * 3600 * kUnitsPerSecond);
  }

  const FILETIME tooLate = FileTime(0x8000000000000000ULL);
  FILETIME local{};
  EXPECT_FALSE(FileTimeToLocalFileTime(&tooLate, &local));
}

TEST(TimeConversion, LocalFileTimeBeforeTheEpochFails) {
  // At count 0 this zone would give minus 180,000,000,000 units, a time before 1601 that FILETIME
  // cannot hold.
  ScopedTimeZone zone("ORV+5");  // 5 h west of UTC
  const FILETIME earliest = FileTime(0);
  FILETIME local{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToLocalFileTime(&earliest, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
