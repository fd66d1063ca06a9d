/*
 * Converts between day numbers and clock time: the integer part counts days since 1899-12-30, and
 * the fraction is the time of day, read as its magnitude so negative numbers give a time too.
 */
#include "controller/core/day_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kontavo {

std::int64_t TimeOfDayMilliseconds(double dayNumber) {
  // NaN and infinities count as midnight.
  if (!std::isfinite(dayNumber)) return 0;
  double whole = 0;
  const double fraction = std::fabs(std::modf(dayNumber, &whole));
  // Example: 0.5 gives 43200000 ms, shown as 12:00:00; 0.9999999999 rounds to 86400000, which is
  // taken as 0.
  const auto ms = static_cast<std::int64_t>(std::llround(fraction * kMillisecondsPerDay));
  return ms >= kMillisecondsPerDay ? 0 : ms;
}

std::string TimeText(double dayNumber) {
  const std::int64_t seconds = TimeOfDayMilliseconds(dayNumber) / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

double WholeDays(double dayNumber) {
  return std::isfinite(dayNumber) ? std::trunc(dayNumber) : 0.0;
}

double DayNumberFromDate(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}};
  // Counting from this epoch makes 1899-12-30 day 0 and 1900-01-01 day 2.
  const sys_days epoch = year_month_day{std::chrono::year{1899}, December, std::chrono::day{30}};
  return static_cast<double>((date - epoch).count());
}

double DayNumberFromTime(int hour, int minute, int second, int millisecond) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMillisecondsPerDay;
}

}  // namespace kontavo
