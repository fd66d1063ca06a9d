#pragma once
// The one-second tick of the controller and the timing that keeps one tick in every second.

#include <cstdint>
#include <limits>
#include <string>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// What the window shows after a tick.
struct SecondTickView {
  std::string TimeText;     // "hh:mm:ss", for Label11
  std::string WeekdayText;  // "So".."Sa", appended to the date in Label10
};

// The status lines of a local time: the time text and the weekday text, without any pass.
SecondTickView ClockLines(const LocalTime& now);

// One tick at local time `now`: advances the six seconds counters, refreshes s.clock
// (weekday from the date, 0 = Sunday), counts the minute flag, then runs the timer programs,
// the clock pulse, the seconds timers and the random windows (seeded from the milliseconds
// of the day of `now`). The remote server's pending stop is left to the caller.
SecondTickView SecondTick(ControllerState& s, const LocalTime& now, RandomSource& random);

// Label10: the date text (system short date format), " ,  ", the weekday text.
std::string DateLine(const std::string& dateText, const std::string& weekdayText);

// A plain repeating 1000 ms timer drifts against the wall clock and now and then puts two
// ticks into one second and none into the next. The aligned tick re-arms a single-shot
// timer after every wake-up so that it fires kTickOffsetMs after the next second begins,
// and refuses a second wake-up within a second already ticked.
constexpr int kTickOffsetMs = 30;

struct TickAlignment {
  std::int64_t LastTickedSecond = std::numeric_limits<std::int64_t>::min();
};

// Call at each wake-up with the wall clock in milliseconds (any fixed epoch, e.g. local
// milliseconds of LocalMilliseconds). true: this second has no tick yet, run the tick now.
bool BeginAlignedTick(TickAlignment& a, std::int64_t wallMs);

// Call once when the message loop starts: the second in progress counts as ticked, so the
// first tick comes at the next second boundary and every counted second is a whole one.
void StartAlignedTicks(TickAlignment& a, std::int64_t wallMs);

// Call after the tick (or after a refused wake-up), with the wall clock read again: the
// delay in ms for the single-shot timer, 0..1000 + kTickOffsetMs. A second not yet ticked
// gets its wake-up at once or at its offset; otherwise the wake-up falls after the next boundary.
int NextTickDelayMs(const TickAlignment& a, std::int64_t wallMs);

// A local time as milliseconds since 1899-12-30 00:00 local, for the two routines above.
std::int64_t LocalMilliseconds(const LocalTime& t);

}  // namespace kontavo
