/*
 * Runs one scan tick in three steps. BeginScanTick flips the write/read phase, sets the status
 * texts and fills a ScanTransaction from the state. RunScanTransaction performs the bus
 * transaction on that copy. FinishScanTick writes the outcome back into the state and the view.
 * The steps share only the ScanTransaction, so the middle one can run on another thread. ScanCycle
 * chains all three on the caller's thread.
 */
#include "controller/core/scan_cycle.h"

#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"
#include "controller/modes/input_modes.h"

namespace kontavo {

// Red is the low byte, then green, then blue; e.g. 65280 (0xFF00) yields red 0, green 255, blue 0.
Rgb RgbOf(std::int32_t windowsColour) {
  const auto value = static_cast<std::uint32_t>(windowsColour);
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
          static_cast<std::uint8_t>(value >> 16 & 0xFF)};
}

bool BeginScanTick(ControllerState& s, ScanTickView& view, ScanTransaction& t) {
  // The phase flips even while the port is closed, so write and read keep alternating by tick
  // count.
  s.scan.write = !s.scan.write;
  const std::string portText = "COM " + std::to_string(s.link.ComNumber);
  // The acknowledge left by the previous tick's transaction.
  view.AdapterText = std::string("Adapter  ") +
                     (I2cAcknowledged(s.link) && s.link.PortOpen ? "connected" : "not connected");
  if (!s.link.PortOpen) {
    view.PortText = portText + "   Close";
    return false;
  }
  view.PortText = portText + "   Open";
  t.write = s.scan.write;
  // Only the relay bits go out; the input bits 6 and 7 are masked off.
  t.relayBits = static_cast<std::uint8_t>(s.status & kRelayBitsMask);
  t.link = s.link;
  t.filter = s.filter;
  t.accepted = false;
  return true;
}

void RunScanTransaction(LineOps& lines, ScanTransaction& t) {
  const LineOps::CallCost before = lines.cost;
  if (t.write)
    WriteRelayByte(lines, t.link, t.relayBits);
  else
    t.accepted = ReadInputs(lines, t.link, t.filter);
  // Differences of the cumulative counters isolate this transaction's calls and time.
  t.lineCalls = lines.cost.calls - before.calls;
  t.lineTime = lines.cost.spent - before.spent;
}

void FinishScanTick(ControllerState& s, const ScanTransaction& t, ScanTickView& view) {
  s.link.Acknowledge = t.link.Acknowledge;
  // The old input bits are cleared before the fresh raw bits are ORed in. On a write tick s.filter
  // is unchanged, so the bits of the last read return.
  s.status &= kRelayBitsMask;
  if (t.write) {
    view.RelaysPainted = true;
    for (int relay = 0; relay < kRelayCount; ++relay)
      view.RelayOn[relay] = RelayIsOn(t.relayBits, static_cast<std::uint8_t>(relay));
  } else {
    s.filter = t.filter;
    if (t.accepted) {
      view.InputsPainted = true;
      view.K1Closed = s.filter.K1Closed;
      view.K2Closed = s.filter.K2Closed;
    }
  }
  s.status |= s.filter.LastRawInputBits;
  ApplyInputModes(s);
}

ScanTickView ScanCycle(ControllerState& s, LineOps& lines) {
  ScanTickView view;
  ScanTransaction t;
  if (BeginScanTick(s, view, t)) {
    RunScanTransaction(lines, t);
    FinishScanTick(s, t, view);
  }
  return view;
}

}  // namespace kontavo
