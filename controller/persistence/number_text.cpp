/*
 * Converts numbers to and from the file's text form. FormatFileDouble writes a fixed-width
 * scientific text: a sign or blank, 15 significant digits and a four-digit exponent. It rounds on
 * the 16th digit of the exact decimal expansion and caps values at a fixed largest text. The
 * parsers accept an optional sign followed by strict syntax and return nullopt on anything else.
 * Doubles too small to represent read as zero, and doubles too large fail.
 */
#include "controller/persistence/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kontavo {

namespace {

constexpr int kSignificantDigits = 15;
// Enough fraction digits to hold the exact decimal expansion of any double.
constexpr int kExactPrecision = 1100;
// Written for infinity and for any value that rounds above it, together with kLargestExponent.
constexpr std::string_view kLargestDigits = "179769313486231";
constexpr int kLargestExponent = 308;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Compose(bool negative, std::string_view digits, int exponent) {
  std::string out;
  out.reserve(23);
  // A blank instead of '+' keeps positive and negative texts the same width.
  out += negative ? '-' : ' ';
  out += digits[0];
  out += '.';
  out.append(digits.substr(1, kSignificantDigits - 1));
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);  // at most 324 for a double
  // Four exponent digits from the thousands down, so exponent -5 becomes E-0005.
  for (int divisor = 1000; divisor > 0; divisor /= 10) out += static_cast<char>('0' + magnitude / divisor % 10);
  return out;
}

}  // namespace

std::string FormatFileDouble(double value) {
  // NaN and both zeros are written as " 0.00000000000000E+0000".
  if (std::isnan(value) || value == 0) return Compose(false, "000000000000000", 0);
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return Compose(negative, kLargestDigits, kLargestExponent);

  // The exact expansion makes the rounding below see the true 16th digit, not one rounded already.
  char buffer[kExactPrecision + 16];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific, kExactPrecision);
  const std::string_view text(buffer, static_cast<std::size_t>(res.ptr - buffer));
  // text is "d.<kExactPrecision digits>e<sign><digits>"
  std::string digits;
  digits += text[0];
  digits.append(text.substr(2, kSignificantDigits - 1));
  // The 16th significant digit, since text[0] is the first digit, text[1] is the point and the
  // fraction digits start at text[2].
  const char next = text[2 + kSignificantDigits - 1];
  const std::size_t ePos = text.find('e');
  std::size_t expStart = ePos + 1;
  if (text[expStart] == '+') ++expStart;  // from_chars takes "-" but not "+"
  int exponent = 0;
  std::from_chars(text.data() + expStart, text.data() + text.size(), exponent);

  // Trailing 9s become 0 and the first digit that is not 9 goes up. If all 15 digits are 9, the
  // value becomes 1.00000000000000 with the exponent raised by one.
  if (next >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  // Comparing the digits as text works because both strings are 15 characters long.
  if (exponent > kLargestExponent || (exponent == kLargestExponent && digits > kLargestDigits))
    return Compose(negative, kLargestDigits, kLargestExponent);
  return Compose(negative, digits, exponent);
}

std::optional<std::int32_t> ParseFileInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checking against 2^31 on every digit keeps int64 from overflowing and still admits
    // -2147483648. A positive 2147483648 is rejected below.
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> ParseFileDouble(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The unsigned text goes to from_chars, and the sign is applied at the end.
  const std::string_view number = text;

  // Syntax, and the decimal exponent of the first significant digit for the range check.
  std::size_t i = 0;
  int mantissaDigits = 0;
  // Examples: "123.4" gives 2 and "0.0042" gives -3. Leading zeros do not count.
  int firstSignificant = 0;  // exponent of the first non-zero digit, before the E part
  bool seenNonZero = false;
  int integerDigits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != '0' && !seenNonZero) seenNonZero = true;
    if (seenNonZero) ++integerDigits;
    ++mantissaDigits;
    ++i;
  }
  if (seenNonZero) firstSignificant = integerDigits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int position = 0;
    while (i < text.size() && IsDigit(text[i])) {
      ++position;
      if (text[i] != '0' && !seenNonZero) {
        seenNonZero = true;
        firstSignificant = -position;
      }
      ++mantissaDigits;
      ++i;
    }
  }
  // At least one digit is required, so "." and "E5" fail.
  if (mantissaDigits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    const std::size_t expStart = i;
    while (i < text.size() && IsDigit(text[i])) {
      // The exponent stops growing past 100000, so a very long exponent saturates instead of
      // overflowing.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == expStart) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  // An all-zero mantissa returns a signed zero whatever its exponent, so 0E999999 reads as 0.
  if (!seenNonZero) return negative ? -0.0 : 0.0;

  double value = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value,
                                   std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // firstSignificant plus exponent is the value's decimal exponent. Above 0 the value is too
    // large and fails; otherwise it is too small and reads as 0. Example: 1E-400 gives -400 and
    // reads as 0, while 2E308 gives 308 and fails.
    if (firstSignificant + exponent > 0) return std::nullopt;
    value = 0;
  } else if (res.ec != std::errc() || res.ptr != number.data() + number.size() || std::isinf(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kontavo
