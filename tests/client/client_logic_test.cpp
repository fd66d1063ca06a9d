/*
 * Table-driven checks of the client's pure helpers: how a received message picks an action, how a
 * relay toggle changes the status word, which colours a status paints, and which texts read as a
 * 32-bit number. A failing row reports its own input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/remote_logic.h"

namespace {

using kontavo::client::ClassifyMessage;
using kontavo::client::ColoursForStatus;
using kontavo::client::FieldColour;
using kontavo::client::MessageAction;
using kontavo::client::StrictNumber;
using kontavo::client::ToggledStatus;

TEST(ClassifyMessageTest, OnlyTheWholeFixedWordsAreCommands) {
  const struct {
    std::string message;
    MessageAction action;
  } cases[] = {
      {"connect", MessageAction::AskPassword},  {"legal", MessageAction::StartPolling},
      {"nolegal", MessageAction::Disconnect},   {"Connect", MessageAction::ShowState},
      {"connect ", MessageAction::ShowState},   {"legal193", MessageAction::ShowState},
      {"nolegalx", MessageAction::ShowState},   {"193", MessageAction::ShowState},
      {"legalnolegal", MessageAction::ShowState}, {std::string("legal\0", 6), MessageAction::ShowState},
  };
  // Matching is exact and case-sensitive: a trailing space, a suffix, two words joined or an
  // embedded NUL byte (the six-byte string) all fall back to ShowState.
  for (const auto& c : cases) EXPECT_EQ(ClassifyMessage(c.message), c.action) << c.message;
}

struct ToggleCase {
  std::int32_t received;
  int relay;
  std::int32_t sent;
};

class ToggledStatusTest : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggledStatusTest, InvertsTheRelayBitAndClearsHighBitsOnlyWhenClearing) {
  EXPECT_EQ(ToggledStatus(GetParam().received, GetParam().relay), GetParam().sent);
}

// Relay n is bit n-1. Setting keeps all other bits, so 300 with relay 2 gives 302. Clearing also
// drops everything above the low byte: 300 less relay 3 (4) is 296, which becomes 40.
INSTANTIATE_TEST_SUITE_P(Values, ToggledStatusTest,
                         ::testing::Values(ToggleCase{5, 1, 4}, ToggleCase{5, 2, 7}, ToggleCase{300, 3, 40},
                                           ToggleCase{300, 2, 302}, ToggleCase{0, 6, 32}, ToggleCase{255, 6, 223},
                                           ToggleCase{-1, 1, 254}, ToggleCase{-2, 1, -1},
                                           ToggleCase{INT32_MIN, 1, INT32_MIN + 1}));

// Relays 1 to 6 follow bits 0 to 5, K1 bit 7 and K2 bit 6. So 128 paints K1 red and K2 lime, and
// 300 lights relays 3, 4 and 6 while bit 8 is ignored.
TEST(ColoursForStatusTest, RelaysLimeWhenSetInputsLimeWhenClear) {
  const auto R = FieldColour::Red, L = FieldColour::Lime;
  const struct {
    std::int32_t status;
    std::array<FieldColour, 6> relays;
    FieldColour k1, k2;
  } cases[] = {
      {0, {R, R, R, R, R, R}, L, L},     {255, {L, L, L, L, L, L}, R, R}, {63, {L, L, L, L, L, L}, L, L},
      {300, {R, R, L, L, R, L}, L, L},   {128, {R, R, R, R, R, R}, R, L}, {-1, {L, L, L, L, L, L}, R, R},
  };
  for (const auto& c : cases) {
    const auto colours = ColoursForStatus(c.status);
    EXPECT_EQ(colours.relays, c.relays) << c.status;
    EXPECT_EQ(colours.k1, c.k1) << c.status;
    EXPECT_EQ(colours.k2, c.k2) << c.status;
  }
}

// Leading spaces, a sign, leading zeros and the $, 0x or X hex prefixes are accepted. Hex wraps
// into 32 bits, so $FFFFFFFF is -1, but decimal past the int32 range is refused, as are trailing
// spaces, a bare sign or prefix, signed hex and non-ASCII bytes.
TEST(StrictNumberTest, AcceptsOnlyTextsReadWhole) {
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"26535", 26535},        {"  80", 80},           {"+12", 12},          {"-1", -1},
      {"007", 7},              {"$FF", 255},           {"0x10", 16},         {"X1a", 26},
      {"$FFFFFFFF", -1},       {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"", std::nullopt},      {"   ", std::nullopt},  {"12a", std::nullopt}, {"80 ", std::nullopt},
      {"-", std::nullopt},     {"$", std::nullopt},    {"0x", std::nullopt},  {"-$10", std::nullopt},
      {"2147483648", std::nullopt}, {"$100000000", std::nullopt}, {"1 2", std::nullopt},
      {"\xC2\xB2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StrictNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
