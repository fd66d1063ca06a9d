/*
 * Drives relay 6 as a slave-clock pulse from the clock's seconds text.
 */
#include "controller/modes/clock_pulse.h"

namespace kontavo {

void ApplyClockPulse(ControllerState& s) {
  // Relay indices count from zero, so index 5 is relay 6.
  constexpr int kPulseRelay = 5;
  if (ModeOf(s.channels, kPulseRelay) != mode::ClockPulse) return;
  if (s.clock.SecondsText == "58") SetRelay(s.status, kPulseRelay);
  if (s.clock.SecondsText == "00") ClearRelay(s.status, kPulseRelay);
}

}  // namespace kontavo
