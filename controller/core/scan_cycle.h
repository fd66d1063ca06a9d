#pragma once
// The 20 ms scan cycle: the only place that talks to the adapter. Timer1Timer calls ScanCycle
// and paints what it returns.

#include <array>
#include <cstdint>
#include <string>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// Windows colour values: red in the low byte, then green, then blue.
inline constexpr std::int32_t kColourGreen = 65280;
inline constexpr std::int32_t kColourRed = 255;

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
};
Rgb RgbOf(std::int32_t windowsColour);
// Green for a pulled-in relay or a closed contact, red otherwise.
inline std::int32_t IndicatorColour(bool on) { return on ? kColourGreen : kColourRed; }

struct ScanTickView {
  std::string PortText;     // Label9
  std::string AdapterText;  // Label13
  bool RelaysPainted = false;          // Label1..Label6 take RelayOn
  std::array<bool, kRelayCount> RelayOn{};
  bool InputsPainted = false;          // Label7, Label8 take K1Closed, K2Closed
  bool K1Closed = false;
  bool K2Closed = false;
};

// One tick: alternates WriteRelayByte and ReadInputs while the port is open, copies the raw
// input bits into the status byte and runs the input-driven modes.
ScanTickView ScanCycle(ControllerState& s, LineOps& lines);

}  // namespace kontavo
