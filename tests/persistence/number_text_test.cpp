/*
 * Tests for three text conversions used by number fields. FormatFileDouble must give a fixed
 * 23-character scientific form. ParseFileDouble may accept plain decimal forms only, and
 * ParseFileInteger an optional sign with decimal digits inside int32. Each is driven by a table of
 * cases through gtest value-parameterised suites, and PrintTo overloads label each case by its
 * text. A separate round-trip test formats, parses and formats again.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "controller/persistence/number_text.h"

namespace kontavo {
namespace {

struct FormatCase {
  double value;
  const char* text;
};

// Gives each parameterised case a readable name in gtest output, its expected text, instead of the
// struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FormatFileDoubleTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFileDoubleTest, WritesTheFixedScientificForm) {
  const std::string text = FormatFileDouble(GetParam().value);
  EXPECT_EQ(text, GetParam().text);
  // The width is sign or space, one digit, point, fourteen digits, "E", exponent sign and four
  // exponent digits: 1+1+1+14+1+1+4 = 23.
  EXPECT_EQ(text.size(), 23u);
}

// Infinities are expected to format as the DBL_MAX text, so the line still reads back as a finite
// number.
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFileDoubleTest,
    ::testing::Values(
        FormatCase{0.5, " 5.00000000000000E-0001"}, FormatCase{45000, " 4.50000000000000E+0004"},
        FormatCase{0, " 0.00000000000000E+0000"}, FormatCase{-0.0, " 0.00000000000000E+0000"},
        FormatCase{-1.5, "-1.50000000000000E+0000"}, FormatCase{1.0 / 3, " 3.33333333333333E-0001"},
        FormatCase{2.0 / 3, " 6.66666666666667E-0001"}, FormatCase{0.1, " 1.00000000000000E-0001"},
        FormatCase{0.000123, " 1.23000000000000E-0004"}, FormatCase{-7.5e-10, "-7.50000000000000E-0010"},
        FormatCase{1e300, " 1.00000000000000E+0300"}, FormatCase{5e-324, " 4.94065645841247E-0324"},
        // An exact tie at the 16th digit rounds up (round-half-even would give ...344).
        FormatCase{1234567890123445.0, " 1.23456789012345E+0015"},
        FormatCase{-1234567890123445.0, "-1.23456789012345E+0015"},
        // 0.14999999999999999445 (the double of 0.15): 16th digit 9 rounds up.
        FormatCase{0.15, " 1.50000000000000E-0001"},
        // A 16th digit below 5 truncates, whatever follows.
        FormatCase{1234567890123444.0, " 1.23456789012344E+0015"},
        // Carry through all fifteen digits moves the exponent.
        FormatCase{999999999999999.5, " 1.00000000000000E+0015"},
        FormatCase{0.99999999999999994, " 1.00000000000000E+0000"},
        FormatCase{-9.9999999999999995e-5, "-1.00000000000000E-0004"},
        // Values that cannot come from the program still give a line that reads back.
        FormatCase{std::nan(""), " 0.00000000000000E+0000"}, FormatCase{kInf, " 1.79769313486231E+0308"},
        FormatCase{-kInf, "-1.79769313486231E+0308"}, FormatCase{DBL_MAX, " 1.79769313486231E+0308"}));

// The leading space of a non-negative value is dropped before parsing, so the parser sees the same
// form as the ParseFileDouble table. Formatting the parsed value again must reproduce the text
// exactly.
TEST(FormatFileDoubleTest, ReadsBackToFifteenDigits) {
  for (double v : {45000.0, 45123.987654321, 0.0416666666666667, 1.0 / 86400, -3.25e-7, 0.99999999999999994,
                   123456.789012345678, 5e-324, DBL_MAX, -kInf}) {
    const std::string text = FormatFileDouble(v);
    const auto back = ParseFileDouble(text.substr(text[0] == ' ' ? 1 : 0));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(FormatFileDouble(*back), text);
    // The ratio check is skipped for -kInf, which reads back as a finite value, and for the
    // subnormal 5e-324, where fifteen digits cannot reach a relative 5e-15.
    if (std::isfinite(v) && std::fabs(v) > 1e-300) {
      EXPECT_NEAR(*back / v, 1.0, 5e-15) << text;
    }
  }
}

// value is compared only when valid is true; rejected cases carry 0 as filler.
struct ParseCase {
  const char* text;
  bool valid;
  double value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseFileDoubleTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFileDoubleTest, AcceptsDecimalFormsOnly) {
  const auto value = ParseFileDouble(GetParam().text);
  ASSERT_EQ(value.has_value(), GetParam().valid) << GetParam().text;
  if (value) {
    EXPECT_EQ(*value, GetParam().value) << GetParam().text;
  }
}

// Underflow such as "1e-400" reads as 0, while overflow such as "1E400" is rejected. A comma
// decimal, hex, inf, nan, a trailing character or a doubled sign also fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFileDoubleTest,
    ::testing::Values(ParseCase{"5.00000000000000E-0001", true, 0.5}, ParseCase{"4.50000000000000E+0004", true, 45000},
                      ParseCase{"-1.50000000000000E+0000", true, -1.5}, ParseCase{"0.5", true, 0.5},
                      ParseCase{"45000", true, 45000}, ParseCase{"+2.5", true, 2.5}, ParseCase{".5", true, 0.5},
                      ParseCase{"5.", true, 5}, ParseCase{"4.5e4", true, 45000}, ParseCase{"-0", true, 0},
                      ParseCase{"1e-400", true, 0}, ParseCase{"0.0e99999", true, 0},
                      ParseCase{"1E400", false, 0}, ParseCase{"1,5", false, 0}, ParseCase{"abc", false, 0},
                      ParseCase{"1e", false, 0}, ParseCase{"e5", false, 0}, ParseCase{".", false, 0},
                      ParseCase{"-", false, 0}, ParseCase{"inf", false, 0}, ParseCase{"nan", false, 0},
                      ParseCase{"0x1p3", false, 0}, ParseCase{"1.5.3", false, 0}, ParseCase{"2E+0001x", false, 0},
                      ParseCase{"--1", false, 0}));

struct IntCase {
  const char* text;
  bool valid;
  std::int32_t value;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseFileIntegerTest : public ::testing::TestWithParam<IntCase> {};

// A nullopt result means rejection; any value returned must equal the table entry exactly.
TEST_P(ParseFileIntegerTest, AcceptsSignAndDecimalDigitsWithinInt32) {
  const auto value = ParseFileInteger(GetParam().text);
  ASSERT_EQ(value.has_value(), GetParam().valid) << GetParam().text;
  if (value) {
    EXPECT_EQ(*value, GetParam().value) << GetParam().text;
  }
}

// The int32 bounds are exact: 2147483647 and -2147483648 pass, and one beyond either fails.
// Leading zeros and "+" are allowed, while an empty text or a lone sign fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFileIntegerTest,
    ::testing::Values(IntCase{"0", true, 0}, IntCase{"8", true, 8}, IntCase{"-1", true, -1}, IntCase{"+7", true, 7},
                      IntCase{"007", true, 7}, IntCase{"2147483647", true, 2147483647},
                      IntCase{"-2147483648", true, INT32_MIN}, IntCase{"2147483648", false, 0},
                      IntCase{"-2147483649", false, 0}, IntCase{"99999999999999999999", false, 0},
                      IntCase{"12a", false, 0}, IntCase{"", false, 0}, IntCase{"-", false, 0},
                      IntCase{"$10", false, 0}, IntCase{"0x10", false, 0}, IntCase{"1.0", false, 0},
                      IntCase{"1e3", false, 0}));

}  // namespace
}  // namespace kontavo
