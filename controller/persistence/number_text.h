#pragma once
// The number forms of the configuration file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kontavo {

// The fixed 23-character scientific form of a date or time line: sign blank or "-", one
// digit (0 only for zero), ".", 14 digits, "E", exponent sign, 4 exponent digits; 15
// significant digits rounded half up at the 16th digit of the exact decimal value.
// NaN is written as zero, infinities and finite values that would round beyond the
// largest double as the largest 15-digit value that reads back finite.
std::string FormatFileDouble(double value);

// An optional sign and decimal digits, nothing else, within the signed 32-bit range.
std::optional<std::int32_t> ParseFileInteger(std::string_view text);

// A decimal floating-point number: optional sign, digits with an optional decimal point
// (at least one digit), an optional exponent "E"/"e" with optional sign and digits.
// Too large for a double: nothing; too small: zero.
std::optional<double> ParseFileDouble(std::string_view text);

}  // namespace kontavo
