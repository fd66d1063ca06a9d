/*
 * Tests the clock pulse mode, which switches only relay 6 and only in mode 10. It pulls the relay
 * in at second 58 of SecondsText and releases it at second 00. At any other second the relay keeps
 * whatever state it has.
 */
#include "controller/modes/clock_pulse.h"

#include <gtest/gtest.h>

#include <string>

namespace kontavo {
namespace {

TEST(ClockPulse, PullsInAtSecond58AndReleasesAtSecond00) {
  ControllerState s;
  ModeOf(s.channels, 5) = mode::ClockPulse;
  std::string seen;
  // Seconds 57 to 01 give 0,1,1,0,0: in at 58, held through 59 because nothing acts then, and out
  // at 00.
  for (const char* second : {"57", "58", "59", "00", "01"}) {
    s.clock.SecondsText = second;
    ApplyClockPulse(s);
    seen += RelayIsOn(s.status, 5) ? '1' : '0';
  }
  EXPECT_EQ(seen, "01100");
  EXPECT_EQ(s.status, 0);
}

TEST(ClockPulse, RemoteChangeStandsUntilTheNextPulseSecond) {
  ControllerState s;
  ModeOf(s.channels, 5) = mode::ClockPulse;
  SetRelay(s.status, 5);
  s.clock.SecondsText = "30";
  ApplyClockPulse(s);
  EXPECT_TRUE(RelayIsOn(s.status, 5));
}

TEST(ClockPulse, OnlyRelay6InMode10IsSwitched) {
  ControllerState s;
  for (int r = 0; r < 5; ++r) ModeOf(s.channels, r) = mode::ClockPulse;
  ModeOf(s.channels, 5) = mode::Random;
  s.clock.SecondsText = "58";
  ApplyClockPulse(s);
  EXPECT_EQ(s.status, 0);

  s.status = 0b100000;
  s.clock.SecondsText = "00";
  ApplyClockPulse(s);
  EXPECT_EQ(s.status, 0b100000);
}

}  // namespace
}  // namespace kontavo
