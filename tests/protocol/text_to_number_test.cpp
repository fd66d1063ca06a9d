/*
 * Pins down TextToNumber, which reads the number at the start of a text. Digits are decimal, or
 * hexadecimal after $, x or 0x, and reading stops at the first other character, giving 0 when no
 * digit comes first. Signs follow the table: -5 gives -5, but -5x and -12 followed by a blank give
 * positive values. DecimalText is checked for plain output and for its round trip.
 */
#include <gtest/gtest.h>

#include "protocol/text_to_number.h"

namespace kontavo {
namespace {

struct NumberCase {
  const char* text;
  std::int32_t value;
};

class TextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ReadsTheLeadingNumber) {
  // The text is printed on failure to identify the case.
  EXPECT_EQ(TextToNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    EditAndSocketTexts, TextToNumberTest,
    ::testing::Values(
        // The settings panel's edits.
        NumberCase{"12a", 12}, NumberCase{"abc", 0}, NumberCase{"$1F", 31}, NumberCase{"-5", -5},
        NumberCase{"-5x", 5}, NumberCase{" 7", 7}, NumberCase{"", 0},
        // The protocol's receivers.
        NumberCase{"0", 0}, NumberCase{"255", 255}, NumberCase{"256", 256}, NumberCase{"-1", -1},
        NumberCase{"+42", 42}, NumberCase{"007", 7}, NumberCase{"x1f", 31}, NumberCase{"X1F", 31},
        NumberCase{"0x10", 16}, NumberCase{"0XfF", 255}, NumberCase{"$", 0}, NumberCase{"0x", 0},
        NumberCase{"q12", 0}, NumberCase{"pass:1", 0}, NumberCase{"12 ", 12}, NumberCase{"-12 ", 12},
        NumberCase{"-", 0}, NumberCase{"+", 0}, NumberCase{"   ", 0}, NumberCase{"- 5", 0},
        NumberCase{"-$10", 0}, NumberCase{"\t5", 0}, NumberCase{"1.5", 1},
        // Decimal overflow edges: a digit after the value passed 214748364 stops reading.
        NumberCase{"214748364", 214748364}, NumberCase{"2147483647", 2147483647},
        NumberCase{"21474836470", 2147483647}, NumberCase{"-21474836470", 2147483647},
        NumberCase{"2147483650", 214748365}, NumberCase{"-2147483647", -2147483647},
        NumberCase{"-2147483648", -2147483647 - 1}, NumberCase{"2147483648", 214748364},
        NumberCase{"99999999999", 999999999},
        // Hexadecimal edges: a digit after the value passed 268435455 stops reading.
        NumberCase{"$0FFFFFFF", 268435455}, NumberCase{"$7FFFFFFF", 2147483647},
        NumberCase{"$FFFFFFFF", -1}, NumberCase{"$FFFFFFFF1", -1}, NumberCase{"$80000000", -2147483647 - 1},
        NumberCase{"$100000000", 268435456}));

TEST(DecimalTextTest, HasNoPaddingOrLeadingZeros) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(255), "255");
  EXPECT_EQ(DecimalText(-15), "-15");
  // The argument is 64-bit, and the lowest 32-bit value prints in full with its sign.
  EXPECT_EQ(DecimalText(-2147483648LL), "-2147483648");
}

TEST(DecimalTextTest, RoundTripsThroughTextToNumber) {
  // Both 32-bit extremes are included, so the round trip checks that neither of them wraps.
  for (std::int64_t v : {0LL, 1LL, 192LL, 255LL, -1LL, 2147483647LL, -2147483648LL})
    EXPECT_EQ(TextToNumber(DecimalText(v)), v);
}

}  // namespace
}  // namespace kontavo
