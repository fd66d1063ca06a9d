/*
 * Sets or clears each relay that is in an input mode from the filtered K1 and K2 states, rewriting
 * its bit on every call.
 */
#include "controller/modes/input_modes.h"

namespace kontavo {

void ApplyInputModes(ControllerState& s) {
  const bool k1 = s.filter.K1Closed;
  const bool k2 = s.filter.K2Closed;
  for (int r = 0; r < kRelayCount; ++r) {
    bool pull;
    switch (ModeOf(s.channels, r)) {
      case mode::IfK1: pull = k1; break;
      case mode::IfK2: pull = k2; break;
      case mode::IfK1AndK2: pull = k1 && k2; break;
      case mode::IfK1OrK2: pull = k1 || k2; break;
      // On only when both contacts are open; for example K1 open and K2 open gives pull = true.
      case mode::IfK1NorK2: pull = !(k1 || k2); break;
      case mode::IfK1XorK2: pull = k1 != k2; break;
      // Relays in any other mode keep their bit.
      default: continue;
    }
    const auto bit = static_cast<std::uint8_t>(r);
    if (pull) {
      SetRelay(s.status, bit);
    } else {
      ClearRelay(s.status, bit);
    }
  }
}

}  // namespace kontavo
