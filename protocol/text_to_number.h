#pragma once
// Numbers received as text: the edits of the settings panel and both programs' sockets.

#include <cstdint>
#include <string>
#include <string_view>

namespace kontavo {

// Lenient conversion, never an error: leading blanks skipped; "+"/"-" and decimal digits, or
// a prefix "$", "x", "X", "0x", "0X" and hexadecimal digits. Reading stops at the first
// character foreign to the base, or at a digit that comes after the value has passed
// 214748364 (decimal) or 268435455 (hexadecimal); the value of the digits read so far is
// returned, negated only when a "-" came first and the digits ran to the end of the text.
// Hexadecimal values above 0x7FFFFFFF wrap to negative numbers ($FFFFFFFF is -1). A decimal
// digit that would leave the signed 32-bit range stops reading like a foreign character,
// except for the exact value -2147483648.
std::int32_t TextToNumber(std::string_view text);

// Decimal digits without leading zeros, blanks or padding; "-" first for a negative value.
std::string DecimalText(std::int64_t value);

}  // namespace kontavo
