#pragma once
// Relays that follow the two debounced inputs K1 and K2 (modes 2..7).

#include "controller/core/state.h"

namespace kontavo {

// Sets or clears every relay in modes 2..7 from s.filter.K1Closed / K2Closed; relays in
// any other mode (including values outside the list) are left alone.
void ApplyInputModes(ControllerState& s);

}  // namespace kontavo
