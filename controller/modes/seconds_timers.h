#pragma once
// Seconds timers of relays in mode 8.

#include "controller/core/state.h"

namespace kontavo {

// For every relay in mode 8: set it when its counter equals the start value, clear it when
// the counter equals the end value and, with repeat 1, restart the counter at -1.
void ApplySecondsTimers(ControllerState& s);

// Adds 1 to all six counters, whatever the relays' modes; INT32_MAX wraps to INT32_MIN.
void AdvanceSecondsCounters(ChannelSettings& c);

}  // namespace kontavo
