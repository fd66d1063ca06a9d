/*
 * Implements the protocol helpers without windows or sockets: messages are classified by exact
 * comparison, a relay bit is flipped in the status number, the eight field colours are taken from
 * the status bits, and the port text is parsed strictly into a signed 32-bit value.
 */
#include "client/remote_logic.h"

#include "protocol/messages.h"
#include "protocol/text_to_number.h"

namespace kontavo::client {

MessageAction ClassifyMessage(std::string_view message) {
  if (message == message::kConnect) return MessageAction::AskPassword;
  if (message == message::kLegal) return MessageAction::StartPolling;
  if (message == message::kNoLegal) return MessageAction::Disconnect;
  return MessageAction::ShowState;
}

std::int32_t ToggledStatus(std::int32_t receivedStatus, int relay) {
  // Example: status 5 with relay 3 gives bit 4, which is set, so 5 & 251 = 1. Relay 2 gives bit 2,
  // which is clear, so 5 | 2 = 7.
  const std::uint32_t bit = 1u << (relay - 1);
  const auto value = static_cast<std::uint32_t>(receivedStatus);
  const std::uint32_t next = (value & bit) ? (value & (255u - bit)) : (value | bit);
  return static_cast<std::int32_t>(next);
}

FieldColours ColoursForStatus(std::int32_t receivedStatus) {
  const auto value = static_cast<std::uint32_t>(receivedStatus);
  const auto bitSet = [value](int bit) { return ((value >> bit) & 1u) != 0; };
  FieldColours colours{};
  // Example: status 0x41 makes relay 1 lime, relays 2 to 6 red, K2 red (bit 6 set) and K1 lime
  // (bit 7 clear).
  for (int i = 0; i < 6; ++i) colours.relays[i] = bitSet(i) ? FieldColour::Lime : FieldColour::Red;
  colours.k2 = bitSet(6) ? FieldColour::Red : FieldColour::Lime;
  colours.k1 = bitSet(7) ? FieldColour::Red : FieldColour::Lime;
  return colours;
}

namespace {

// -1 marks a character that is not a hex digit, so the caller rejects the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> StrictNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);

  std::size_t prefix = 0;
  // A leading '0' followed by 'x' takes the two-character prefix; '$', 'x' or 'X' alone takes one.
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
    prefix = 1;
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    prefix = 2;
  if (prefix > 0) {
    const std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(d);
      // The check runs after every digit, so the value never exceeds 0xFFFFFFFF before the next
      // multiply. "$FFFFFFFF" becomes -1 through the unsigned cast, and "$100000000" fails.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  std::size_t start = 0;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    start = 1;
  }
  const std::string_view digits = rest.substr(start);
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is 2147483648, so "-2147483648" passes; unsigned "2147483648" gets past this check
    // and is rejected below, after the sign is applied.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace kontavo::client
