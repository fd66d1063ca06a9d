#pragma once
// The 20 ms scan cycle: the only place that talks to the adapter. Timer1Timer calls ScanCycle
// and paints what it returns.

#include <array>
#include <chrono>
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

// The same tick in three steps, so that its bus transaction can run away from the records:
// BeginScanTick, then RunScanTransaction (on any thread; it touches only the transaction and
// the lines), then FinishScanTick. Between the first and the last step the status byte keeps
// its input bits, so that a reader in between sees the last raw inputs as ScanCycle leaves them.
struct ScanTransaction {
  bool write = false;             // WriteRelayByte, else ReadInputs
  std::uint8_t relayBits = 0;     // write: bits 0..5 sent
  AdapterLink link;               // chip address in, acknowledge out
  InputFilter filter;             // read: the filter as ReadInputs leaves it
  bool accepted = false;          // read: ReadInputs accepted the inputs
  std::uint64_t lineCalls = 0;    // line calls made and the time spent in them
  std::chrono::steady_clock::duration lineTime{};
};

// Steps 1 to 5: the phase and both status texts. True when the port is open and `t` holds
// the transaction to run.
bool BeginScanTick(ControllerState& s, ScanTickView& view, ScanTransaction& t);
void RunScanTransaction(LineOps& lines, ScanTransaction& t);
// Steps 6 to 10 with the transaction's outcome: acknowledge, filter, indicators, the raw
// input bits into the status byte, ApplyInputModes.
void FinishScanTick(ControllerState& s, const ScanTransaction& t, ScanTickView& view);

}  // namespace kontavo
