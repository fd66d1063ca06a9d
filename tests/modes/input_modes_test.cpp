/*
 * Tests input modes 2 to 7, which on every pass set each relay from the filtered K1 and K2 states
 * and overwrite any other change to it. All other modes leave the relay bit alone.
 */
#include "controller/modes/input_modes.h"

#include <gtest/gtest.h>

namespace kontavo {
namespace {

struct InputCase {
  bool k1Closed;
  bool k2Closed;
  bool pulledIn[6];  // modes 2..7
};

class InputModesTable : public ::testing::TestWithParam<InputCase> {};

// Every relay in the same mode, so several relays switching in one pass are covered too.
TEST_P(InputModesTable, InputModesFollowTheirConditionAndOtherModesLeaveTheRelayAlone) {
  const InputCase& c = GetParam();
  // Every mode from -1 to 10 is tried. 0x80 starts with all relays off and 0xBF with all relays
  // on, while both keep bits outside the relays set. The expected byte keeps those bits through
  // kInputBitsMask.
  for (RelayMode m = -1; m <= 10; ++m) {
    for (const std::uint8_t before : {std::uint8_t{0x80}, std::uint8_t{0xBF}}) {
      ControllerState s;
      s.filter.K1Closed = c.k1Closed;
      s.filter.K2Closed = c.k2Closed;
      s.status = before;
      for (int r = 0; r < kRelayCount; ++r) ModeOf(s.channels, r) = m;
      ApplyInputModes(s);
      std::uint8_t expected = before;
      if (m >= 2 && m <= 7) {
        expected = static_cast<std::uint8_t>((before & kInputBitsMask) | (c.pulledIn[m - 2] ? kRelayBitsMask : 0));
      }
      EXPECT_EQ(s.status, expected) << "mode " << m << " status before " << int{before};
    }
  }
}

// Each row gives the pulled-in result for modes 2 to 7 in order. For example, both inputs open
// pulls in only mode 6, and K1 alone pulls in modes 2, 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    AllInputStates, InputModesTable,
    ::testing::Values(InputCase{false, false, {false, false, false, false, true, false}},
                      InputCase{true, false, {true, false, false, true, false, true}},
                      InputCase{false, true, {false, true, false, true, false, true}},
                      InputCase{true, true, {true, true, true, true, false, false}}));

// Nothing has been accepted yet, so the NOR relay pulls in and the IF K1 and OR relays release,
// giving 0b000001.
TEST(InputModes, BeforeTheFilterAcceptsBothInputsCountAsOpenEvenWithClosedRawBits) {
  ControllerState s;  // raw input bits 0 read as closed contacts
  ModeOf(s.channels, 0) = mode::IfK1NorK2;
  ModeOf(s.channels, 1) = mode::IfK1;
  ModeOf(s.channels, 2) = mode::IfK1OrK2;
  SetRelay(s.status, 1);
  SetRelay(s.status, 2);
  ApplyInputModes(s);
  EXPECT_EQ(s.status, 0b000001);
}

TEST(InputModes, ForeignChangeOfAnInputModeRelayIsUndoneAtTheNextPass) {
  ControllerState s;
  s.filter.K1Closed = true;
  ModeOf(s.channels, 0) = mode::IfK1;
  ModeOf(s.channels, 1) = mode::Toggle;
  ApplyInputModes(s);
  ASSERT_TRUE(RelayIsOn(s.status, 0));

  s.status = 0b000010;  // a remote write releases relay 1 and pulls in relay 2
  ApplyInputModes(s);
  EXPECT_EQ(s.status, 0b000011);
}

}  // namespace
}  // namespace kontavo
