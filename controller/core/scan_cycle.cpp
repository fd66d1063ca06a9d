#include "controller/core/scan_cycle.h"

#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"
#include "controller/modes/input_modes.h"

namespace kontavo {

Rgb RgbOf(std::int32_t windowsColour) {
  const auto value = static_cast<std::uint32_t>(windowsColour);
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
          static_cast<std::uint8_t>(value >> 16 & 0xFF)};
}

ScanTickView ScanCycle(ControllerState& s, LineOps& lines) {
  ScanTickView view;
  s.scan.write = !s.scan.write;
  const std::string portText = "COM " + std::to_string(s.link.ComNumber);
  // The acknowledge left by the previous tick's transaction.
  view.AdapterText = std::string("Adapter  ") +
                     (I2cAcknowledged(s.link) && s.link.PortOpen ? "connected" : "not connected");
  if (!s.link.PortOpen) {
    view.PortText = portText + "   Close";
    return view;
  }
  view.PortText = portText + "   Open";
  s.status &= kRelayBitsMask;
  if (s.scan.write) {
    WriteRelayByte(lines, s.link, s.status);
    view.RelaysPainted = true;
    for (int relay = 0; relay < kRelayCount; ++relay) {
      view.RelayOn[relay] = RelayIsOn(s.status, static_cast<std::uint8_t>(relay));
    }
  } else if (ReadInputs(lines, s.link, s.filter)) {
    view.InputsPainted = true;
    view.K1Closed = s.filter.K1Closed;
    view.K2Closed = s.filter.K2Closed;
  }
  s.status |= s.filter.LastRawInputBits;
  ApplyInputModes(s);
  return view;
}

}  // namespace kontavo
