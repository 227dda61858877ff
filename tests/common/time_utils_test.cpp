#include "common/time_utils.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(TimeUtilsTest, ConvertsUtcSystemTimeToSecondsAndMicroseconds) {
  const SYSTEMTIME utc = {2015, 8, 3, 19, 10, 5, 59, 123};
  const orva::TimeOfDay time = orva::TimeOfDayFromSystemTime(utc);
  EXPECT_EQ(time.seconds, 1439978759u);
  EXPECT_EQ(time.microseconds, 123000);

  const SYSTEMTIME epoch = {1970, 1, 4, 1, 0, 0, 0, 0};
  EXPECT_EQ(orva::TimeOfDayFromSystemTime(epoch).seconds, 0u);
}

TEST(TimeUtilsTest, GettimeofdayReadsTheSystemClock) {
  // The precise system clock (time() reads a coarse one that may lag a tick
  // behind, so across a second's boundary it could answer the second before).
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  orva::TimeOfDay time{};
  const auto before = seconds();
  EXPECT_EQ(orva::gettimeofday(&time, nullptr), 0);
  const auto after = seconds();
  EXPECT_GE(static_cast<long long>(time.seconds), before);
  EXPECT_LE(static_cast<long long>(time.seconds), after);
  EXPECT_EQ(time.microseconds % 1000, 0);
  EXPECT_LT(time.microseconds, 1000000);
}
