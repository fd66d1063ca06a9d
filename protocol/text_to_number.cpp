/*
 * Lenient decimal or hexadecimal text becomes a signed 32-bit value without ever failing, and
 * numbers are formatted back as plain decimal.
 */
#include "protocol/text_to_number.h"

namespace kontavo {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t TextToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  const bool hexPrefix1 = i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X');
  const bool hexPrefix2 = i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (hexPrefix1 || hexPrefix2) {
    i += hexPrefix1 ? 1 : 2;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      // The test comes before the shift, so at most eight digits are taken: "$123456789" stops
      // after 0x12345678.
      if (digit < 0 || value > 0x0FFFFFFFu) break;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
  }

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
    // Past 214748364 any further digit would leave the 32-bit range, so reading stops before using
    // it; 214748364 itself may still take one more digit.
    if (value > 214748364) break;
    const std::int64_t next = value * 10 + (text[i] - '0');
    const bool lastDigit = i + 1 == text.size();
    // "-2147483648" reaches 2147483648 on its last digit and keeps it for negation, while
    // "2147483648" stops at 214748364.
    if (next > 2147483647 && !(negative && lastDigit && next == 2147483648LL)) break;
    value = next;
  }
  const bool ranToEnd = i == text.size();
  // When reading stopped before the end, the sign is dropped: "-12a" gives 12.
  if (negative && ranToEnd) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value);
}

std::string DecimalText(std::int64_t value) { return std::to_string(value); }

}  // namespace kontavo
