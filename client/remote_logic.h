#pragma once
// The client's side of the remote protocol, without windows or sockets: what a message from
// the controller asks for, the relay byte a T button sends, the colours of the eight fields
// and the strict reading of the port field.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kontavo::client {

enum class MessageAction {
  AskPassword,  // "connect": show "connecting", ask for the password, send the login
  StartPolling, // "legal": show "connected", poll every second
  Disconnect,   // "nolegal": close the connection as the "disconnect" button does
  ShowState,    // anything else: a state through TextToNumber
};

// Exact, case-sensitive comparison of the whole message with the fixed words.
MessageAction ClassifyMessage(std::string_view message);

// The value a T button sends for relay 1..6: a set bit is cleared together with every bit
// above bit 7 (AND with 255 minus the bit); a clear bit is set and the rest kept.
std::int32_t ToggledStatus(std::int32_t receivedStatus, int relay);

enum class FieldColour { Red, Lime };

struct FieldColours {
  std::array<FieldColour, 6> relays;  // Label3 .. Label8: lime when pulled in
  FieldColour k1;                     // Label9, bit 7: lime when the contact is closed (bit 0)
  FieldColour k2;                     // Label10, bit 6
};

FieldColours ColoursForStatus(std::int32_t receivedStatus);

// The port field read strictly: the whole text must be one number in a form TextToNumber
// reads completely (leading blanks; sign and decimal digits, or "$", "x", "0x" and hex
// digits), within the signed 32-bit range. No value otherwise.
std::optional<std::int32_t> StrictNumber(std::string_view text);

}  // namespace kontavo::client
