#pragma once
// Weekly and dated timer programs of relays in mode 1.

#include "controller/core/state.h"

namespace kontavo {

// Whether a day rule admits the day of `currentDate` / `weekdayIndex` (0 = Sunday).
// Rule 0 compares the whole days of the two dates; a rule outside 0..10 admits no day.
bool DayRuleAdmits(DaySelector rule, std::int32_t weekdayIndex, double currentDate, double programDate);

// For every relay in mode 1, programs 1..6 in order: set the relay in the start second,
// clear it in the end second, on days the program's rule admits. Reads s.clock.
void ApplyTimerPrograms(ControllerState& s);

}  // namespace kontavo
