/*
 * Relays in mode 8 follow their own counter, which AdvanceSecondsCounters steps. A relay is set
 * when its counter reaches start and cleared when it reaches end.
 */
#include "controller/modes/seconds_timers.h"

namespace kontavo {

void ApplySecondsTimers(ControllerState& s) {
  for (int r = 0; r < kRelayCount; ++r) {
    if (ModeOf(s.channels, r) != mode::SecondsTimer) continue;
    SecondsTimer& t = s.channels.SecondsTimerTable[r];
    const auto bit = static_cast<std::uint8_t>(r);
    if (t.counter == t.start) SetRelay(s.status, bit);
    if (t.counter == t.end) {
      ClearRelay(s.status, bit);
      // The next AdvanceSecondsCounters call brings the counter to 0, and the cycle starts over.
      if (t.repeat == 1) t.counter = -1;
    }
  }
}

void AdvanceSecondsCounters(ChannelSettings& c) {
  for (SecondsTimer& t : c.SecondsTimerTable) {
    // Two's-complement wrap without signed overflow.
    t.counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.counter) + 1u);
  }
}

}  // namespace kontavo
