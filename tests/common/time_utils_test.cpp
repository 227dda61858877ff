#include "common/time_utils.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(TimeUtilsTest, ConvertsUtcSystemTimeToSecondsAndMicroseconds) {
  const SYSTEMTIME utc = {2015, 8, 3, 19, 10, 5, 59, 123};
  const orva::TimeOfDay time = orva::TimeOfDayFromSystemTime(utc);
  EXPECT_EQ(time.seconds, 1439978759u);
  EXPECT_EQ(time.microseconds, 123000);

  const SYSTEMTIME epoch = {1970, 1, 4, 1, 0, 0, 0, 0};
  EXPECT_EQ(orva::TimeOfDayFromSystemTime(epoch).seconds, 0u);
}

TEST(TimeUtilsTest, GettimeofdayReadsTheSystemClock) {
  orva::TimeOfDay time{};
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(orva::gettimeofday(&time, nullptr), 0);
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(static_cast<std::time_t>(time.seconds), before);
  EXPECT_LE(static_cast<std::time_t>(time.seconds), after);
  EXPECT_EQ(time.microseconds % 1000, 0);
  EXPECT_LT(time.microseconds, 1000000);
}
