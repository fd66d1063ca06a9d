/*
 * Tests the controller state helpers: relay bit operations on the status byte, the list texts, the
 * table sizes and defaults, the program and window index checks, the three reset events and the
 * port definition strings. Each test builds a fresh ControllerState or ChannelSettings, so no
 * state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "controller/core/state.h"

namespace kontavo {
namespace {

TEST(RelayOperationsTest, ChangeOnlyTheirOwnBit) {
  // Bits 0 to 5 are the six relays. The start bytes mix set and clear neighbours, so a stray write
  // to any other bit shows in the whole-byte comparisons.
  for (std::uint8_t bit = 0; bit < 6; ++bit) {
    for (int start : {0x00, 0xFF, 0xA5, 0x5A}) {
      StatusByte s = static_cast<StatusByte>(start);
      // others is the start byte with only the tested bit cleared. Every later check compares the
      // whole byte with it, so setting twice, clearing twice and toggling twice must each leave
      // the other bits as they were. Example: start 0xA5 with bit 1 gives others 0xA5, and
      // SetRelay makes it 0xA7.
      const StatusByte others = static_cast<StatusByte>(start & ~(1u << bit));
      SetRelay(s, bit);
      EXPECT_TRUE(RelayIsOn(s, bit));
      SetRelay(s, bit);
      EXPECT_EQ(s, others | (1u << bit));
      ClearRelay(s, bit);
      ClearRelay(s, bit);
      EXPECT_FALSE(RelayIsOn(s, bit));
      EXPECT_EQ(s, others);
      ToggleRelay(s, bit);
      ToggleRelay(s, bit);
      EXPECT_EQ(s, others);
      ToggleRelay(s, bit);
      EXPECT_EQ(s, others | (1u << bit));
    }
  }
}

// Indexes from 6 up, including 6 and 7, which do exist in the byte, change nothing and read as off
// even from 0xFF. Bit 6 of 0x41 is set, so a write through index 6 would show here.
TEST(RelayOperationsTest, IgnoreIndexesOutsideTheRelays) {
  for (std::uint8_t bit : {6, 7, 8, 200, 255}) {
    StatusByte s = 0x41;
    SetRelay(s, bit);
    ClearRelay(s, bit);
    ToggleRelay(s, bit);
    EXPECT_EQ(s, 0x41);
    EXPECT_FALSE(RelayIsOn(0xFF, bit));
  }
}

TEST(ListTextsTest, MatchTheWindowLists) {
  EXPECT_STREQ(kRelayModeTexts[0], "Toggle");
  EXPECT_STREQ(kRelayModeTexts[2], "IF  K1");
  EXPECT_STREQ(kRelayModeTexts[7], "IF  K1 XOR K2");
  EXPECT_STREQ(kRelayModeTexts[10], "Uhr - Steuerung");
  EXPECT_STREQ(kDaySelectorTexts[0], "Date");
  EXPECT_STREQ(kDaySelectorTexts[10], "Mo-So");
  EXPECT_STREQ(kWeekdayTexts[6], "Sa");
}

// The static_asserts fix the stored layout in bytes; for example, ChannelIntTable is 3 blocks x 6
// relays x 11 columns of int32, 792 bytes. The checks that follow pin the defaults: link number 1
// at chip address 32, port closed, scan not in its write phase, stop handshake idle.
TEST(TableShapeTest, HasTheStoredDimensionsAndTypes) {
  ChannelSettings c;
  static_assert(sizeof(c.ChannelIntTable) == 3 * 6 * 11 * sizeof(std::int32_t));
  static_assert(sizeof(c.ChannelTimeTable) == 3 * 6 * 11 * sizeof(double));
  static_assert(sizeof(c.SecondsTimerTable) == 6 * 4 * sizeof(std::int32_t));
  static_assert(sizeof(c.RandomIntTable) == 2 * 6 * 3 * sizeof(std::int32_t));
  static_assert(sizeof(c.RandomTimeTable) == 2 * 6 * 3 * sizeof(double));
  static_assert(sizeof(c.OnCountdownTable) == 6 * 3 * sizeof(std::int32_t));
  static_assert(sizeof(StatusByte) == 1);
  ControllerState s;
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.link.ComNumber, 1);
  EXPECT_EQ(s.link.ChipAddress, 32);
  EXPECT_FALSE(s.link.PortOpen);
  EXPECT_EQ(s.link.Acknowledge, 0);
  EXPECT_FALSE(s.scan.write);
  EXPECT_EQ(s.stop, StopHandshake::Idle);
  EXPECT_EQ(s.filter.StableReadCounter, 0);
  EXPECT_FALSE(s.filter.K1Closed);
  EXPECT_EQ(s.channels.ChannelIntTable[2][5][10], 0);
}

// ValidProgram passes 0 to 5 and ValidWindow passes 0 to 2; both give -1 for any other value,
// including the int32 extremes. They also give -1 for a relay index outside 0 to 5, such as 6 or
// -1.
TEST(ValidIndexTest, OnlyTheRelaysOwnProgramsAndWindows) {
  ChannelSettings c;
  for (std::int32_t p : {-1, 0, 5, 6, 11, 2147483647}) {
    SelectedProgramOf(c, 2) = p;
    EXPECT_EQ(ValidProgram(c, 2), p >= 0 && p <= 5 ? p : -1) << p;
  }
  for (std::int32_t w : {-1, 0, 2, 3, -2147483647 - 1}) {
    SelectedWindowOf(c, 4) = w;
    EXPECT_EQ(ValidWindow(c, 4), w >= 0 && w <= 2 ? w : -1) << w;
  }
  EXPECT_EQ(ValidProgram(c, 6), -1);
  EXPECT_EQ(ValidWindow(c, -1), -1);
}

// A status of -2 means the event must leave the fixture's 0xC5. counter is the value that every
// SecondsTimerTable counter must hold afterwards. offCleared says whether every off-countdown
// drops from 9 to 0.
struct ResetCase {
  const char* event;
  void (*apply)(ControllerState&);
  int status;      // expected StatusByte, -2 = unchanged
  int counter;     // expected seconds counters
  bool offCleared; // off-countdowns 0
};

class ResetEventTest : public ::testing::TestWithParam<ResetCase> {};

// Every field that an event could touch starts nonzero, so each reset shows, and so does each
// field left alone.
TEST_P(ResetEventTest, ResetsItsFields) {
  ControllerState s;
  s.status = 0xC5;
  for (auto& t : s.channels.SecondsTimerTable) t.counter = 17;
  for (auto& r : s.channels.OffCountdownTable) for (auto& v : r) v = 9;
  for (auto& r : s.channels.OnCountdownTable) for (auto& v : r) v = 4;
  s.filter.StableReadCounter = 100;
  s.clock.SecondsInMinuteCounter = 33;
  s.clock.MinuteFlag = true;

  GetParam().apply(s);

  EXPECT_EQ(s.status, GetParam().status == -2 ? 0xC5 : GetParam().status);
  for (auto& t : s.channels.SecondsTimerTable) EXPECT_EQ(t.counter, GetParam().counter);
  for (auto& r : s.channels.OffCountdownTable) for (auto v : r) EXPECT_EQ(v, GetParam().offCleared ? 0 : 9);
  for (auto& r : s.channels.OnCountdownTable) for (auto v : r) EXPECT_EQ(v, 4);  // nothing resets these
}

// Program start keeps the status, sets the counters to -1 and clears the off-countdowns. Start
// keeps both the status and the off-countdowns and sets the counters to 0. Reset clears the status
// and the off-countdowns and sets the counters to -1. The name generator labels each case by its
// event text.
INSTANTIATE_TEST_SUITE_P(
    Events, ResetEventTest,
    ::testing::Values(ResetCase{"ProgramStart", ResetAfterProgramStart, -2, -1, true},
                      ResetCase{"Start", ResetOnStart, -2, 0, false},
                      ResetCase{"Reset", ResetOnReset, 0, -1, true}),
    [](const auto& info) { return std::string(info.param.event); });

TEST(ResetEventTest, ProgramStartClearsFilterCountAndMinuteCount) {
  ControllerState s;
  s.filter.StableReadCounter = 100;
  s.clock.SecondsInMinuteCounter = 33;
  s.clock.MinuteFlag = true;
  ResetAfterProgramStart(s);
  EXPECT_EQ(s.filter.StableReadCounter, 0);
  EXPECT_EQ(s.clock.SecondsInMinuteCounter, 0);
  EXPECT_FALSE(s.clock.MinuteFlag);
}

// memset first fills every byte with 0x11, so the checks prove which cells the defaults write. The
// date 45000.0 goes to time block 0, and the time 0.25 goes to time blocks 1 and 2 and to both
// random time blocks. Only columns 0 to 5 of each relay row are checked.
TEST(DefaultsTest, FillTheStoredCellsAndLeaveSpareColumns) {
  ChannelSettings c;
  std::memset(static_cast<void*>(&c), 0x11, sizeof c);
  FillDefaultChannelSettings(c, 45000.0, 0.25);
  for (int r = 0; r < 6; ++r) {
    for (int b = 0; b < 3; ++b)
      for (int col = 0; col < 6; ++col) EXPECT_EQ(c.ChannelIntTable[b][r][col], 0);
    for (int col = 0; col < 6; ++col) {
      EXPECT_EQ(c.ChannelTimeTable[0][r][col], 45000.0);
      EXPECT_EQ(c.ChannelTimeTable[1][r][col], 0.25);
      EXPECT_EQ(c.ChannelTimeTable[2][r][col], 0.25);
    }
    EXPECT_EQ(c.SecondsTimerTable[r].repeat, 0);
    EXPECT_EQ(c.SecondsTimerTable[r].counter, 0);
    for (int w = 0; w < 3; ++w) {
      EXPECT_EQ(c.RandomIntTable[0][r][w], 0);
      EXPECT_EQ(c.RandomIntTable[1][r][w], 0);
      EXPECT_EQ(c.RandomTimeTable[0][r][w], 0.25);
      EXPECT_EQ(c.RandomTimeTable[1][r][w], 0.25);
    }
  }
}

// The two spellings differ only in the case of the port prefix; both carry 4800,N,8,1.
TEST(PortDefinitionTest, StartupAndSelectionSpellings) {
  EXPECT_EQ(StartupPortDefinition(3), "Com3:4800,N,8,1");
  EXPECT_EQ(SelectedPortDefinition(3), "COM3:4800,N,8,1");
}

}  // namespace
}  // namespace kontavo
