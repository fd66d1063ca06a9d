#pragma once
// The two transactions with the relay board's port expander and the input filter.

#include <cstdint>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// Sends relay bits 0..5 with the input bits 6 and 7 written as 1 (weak high, readable).
// link.Acknowledge holds the acknowledge of the data byte.
void WriteRelayByte(LineOps& lines, AdapterLink& link, std::uint8_t relayBits);

// Reads the port and runs the debounce filter over bits 6 and 7; true when this read
// accepted the inputs. link.Acknowledge holds the acknowledge of the address byte.
bool ReadInputs(LineOps& lines, AdapterLink& link, InputFilter& filter);

}  // namespace kontavo
