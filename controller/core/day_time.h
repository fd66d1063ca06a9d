#pragma once
// Dates and times as day numbers: whole days since 1899-12-30, the fraction the time of day.

#include <cstdint>
#include <string>

namespace kontavo {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Milliseconds into the day of a day number: the magnitude of its fraction, rounded to the
// millisecond (a value a hair below midnight counts as 00:00:00.000).
std::int64_t TimeOfDayMilliseconds(double dayNumber);

// "hh:mm:ss" of the time of day, cut to the whole second; hours 00..23.
std::string TimeText(double dayNumber);

// The whole-day part (towards zero), as stored for program dates.
double WholeDays(double dayNumber);

// Day number of a civil date and time of day.
double DayNumberFromDate(int year, int month, int day);
double DayNumberFromTime(int hour, int minute, int second, int millisecond = 0);

}  // namespace kontavo
