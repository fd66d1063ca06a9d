#pragma once
// The slave-clock pulse of relay 6 in mode 10.

#include "controller/core/state.h"

namespace kontavo {

// Relay 6 in mode 10: set at seconds text "58", cleared at "00"; nothing else is touched.
void ApplyClockPulse(ControllerState& s);

}  // namespace kontavo
