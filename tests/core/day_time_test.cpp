/*
 * Checks the day-number helpers. TimeText prints only the fraction of a day as hh:mm:ss. The date
 * and time builders count whole days from 1899-12-30 and parts of a day as fractions of 86400
 * seconds.
 */
#include <gtest/gtest.h>

#include "controller/core/day_time.h"

namespace kontavo {
namespace {

struct TimeTextCase {
  double value;
  const char* text;
};

class TimeTextTest : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(TimeTextTest, CutsToTheWholeSecond) { EXPECT_EQ(TimeText(GetParam().value), GetParam().text); }

// The value is rounded to the millisecond before it is cut to the second: 0.4 ms before noon
// prints 12:00:00, but 3 ms before prints 11:59:59, and 0.1 ms before midnight prints 00:00:00. A
// negative value such as -1.25 prints 06:00:00, the time of a 0.25 fraction.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeTextTest,
    ::testing::Values(TimeTextCase{0.0, "00:00:00"}, TimeTextCase{0.5, "12:00:00"},
                      TimeTextCase{45000.5, "12:00:00"},  // a whole-day part is ignored
                      TimeTextCase{DayNumberFromTime(5, 7, 9), "05:07:09"},
                      TimeTextCase{DayNumberFromTime(12, 0, 0) - 0.0004 / 86400, "12:00:00"},  // rounds to the ms
                      TimeTextCase{DayNumberFromTime(12, 0, 0) - 0.003 / 86400, "11:59:59"},   // 3 ms early
                      TimeTextCase{DayNumberFromTime(23, 59, 59, 999), "23:59:59"},
                      TimeTextCase{1.0 - 0.0001 / 86400, "00:00:00"},
                      TimeTextCase{-1.25, "06:00:00"}));

TEST(DayNumberTest, CountsFromTheEpoch) {
  EXPECT_EQ(DayNumberFromDate(1899, 12, 30), 0.0);
  EXPECT_EQ(DayNumberFromDate(2023, 3, 15), 45000.0);
  EXPECT_EQ(WholeDays(45000.75), 45000.0);
  EXPECT_DOUBLE_EQ(DayNumberFromTime(18, 0, 0), 0.75);
}

}  // namespace
}  // namespace kontavo
