/*
 * Runs the one-second tick and places exactly one tick in each wall-clock second. SecondTick
 * advances the seconds counters and refreshes the clock record from the local time. It then counts
 * seconds up to the minute flag and applies timer programs, clock pulse, seconds timers and random
 * windows in that order. The aligned-tick functions share a TickAlignment record.
 * StartAlignedTicks is called once, then BeginAlignedTick at each wake-up, then NextTickDelayMs to
 * re-arm the timer.
 */
#include "controller/core/second_tick.h"

#include <cmath>

#include "controller/core/day_time.h"
#include "controller/modes/clock_pulse.h"
#include "controller/modes/random_windows.h"
#include "controller/modes/seconds_timers.h"
#include "controller/modes/timer_programs.h"

namespace kontavo {

namespace {

// Rounds towards minus infinity: -1500 / 1000 gives -2, where C++ truncation gives -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The result takes the sign of b, e.g. FloorMod(-1500, 1000) is 500.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// 1899-12-30, day 0, was a Saturday.
std::int32_t WeekdayOfDate(double date) {
  // Adding 6 maps day 0 to index 6 (Saturday) and day 1 to 0 (Sunday); fmod keeps the sign for
  // negative dates, corrected below.
  double w = std::fmod(WholeDays(date) + 6, 7);
  if (w < 0) w += 7;
  return static_cast<std::int32_t>(w);
}

}  // namespace

SecondTickView ClockLines(const LocalTime& now) {
  const double date = DayNumberFromDate(now.year, now.month, now.day);
  SecondTickView view;
  view.TimeText = TimeText(DayNumberFromTime(now.hour, now.minute, now.second, now.millisecond));
  view.WeekdayText = kWeekdayTexts[WeekdayOfDate(date)];
  return view;
}

SecondTickView SecondTick(ControllerState& s, const LocalTime& now, RandomSource& random) {
  AdvanceSecondsCounters(s.channels);

  ClockState& clock = s.clock;
  clock.CurrentDate = DayNumberFromDate(now.year, now.month, now.day);
  clock.CurrentTime = DayNumberFromTime(now.hour, now.minute, now.second, now.millisecond);
  clock.WeekdayIndex = WeekdayOfDate(clock.CurrentDate);
  clock.WeekdayText = kWeekdayTexts[clock.WeekdayIndex];

  const SecondTickView view = ClockLines(now);
  // Characters 6 and 7 of "hh:mm:ss" are the seconds.
  clock.SecondsText = view.TimeText.substr(6, 2);

  // The counter runs 0..59; the tick that finds 59 wraps it and raises the minute flag, which this
  // routine never clears.
  if (clock.SecondsInMinuteCounter < 59) {
    ++clock.SecondsInMinuteCounter;
  } else {
    clock.SecondsInMinuteCounter = 0;
    clock.MinuteFlag = true;
  }

  ApplyTimerPrograms(s);
  ApplyClockPulse(s);
  ApplySecondsTimers(s);
  ApplyRandomWindows(s, random, MillisecondsOfDay(now));
  return view;
}

std::string DateLine(const std::string& dateText, const std::string& weekdayText) {
  return dateText + " ,  " + weekdayText;
}

bool BeginAlignedTick(TickAlignment& a, std::int64_t wallMs) {
  const std::int64_t second = FloorDiv(wallMs, 1000);
  // A second wake-up within an already ticked second is refused.
  if (second == a.LastTickedSecond) return false;
  a.LastTickedSecond = second;
  return true;
}

void StartAlignedTicks(TickAlignment& a, std::int64_t wallMs) { a.LastTickedSecond = FloorDiv(wallMs, 1000); }

int NextTickDelayMs(const TickAlignment& a, std::int64_t wallMs) {
  const auto intoSecond = static_cast<int>(FloorMod(wallMs, 1000));
  if (FloorDiv(wallMs, 1000) != a.LastTickedSecond) {
    // Second not yet ticked: wait for the offset, e.g. 10 ms into the second gives 20; 50 ms in
    // gives 0, fire at once.
    return intoSecond < kTickOffsetMs ? kTickOffsetMs - intoSecond : 0;
  }
  // Second already ticked: aim at the next second's offset, e.g. 400 ms in gives 630.
  return 1000 - intoSecond + kTickOffsetMs;
}

std::int64_t LocalMilliseconds(const LocalTime& t) {
  const auto days = static_cast<std::int64_t>(DayNumberFromDate(t.year, t.month, t.day));
  // All terms are 64-bit, so day counts times 86 400 000 ms do not overflow.
  return days * kMillisecondsPerDay +
         ((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

}  // namespace kontavo
