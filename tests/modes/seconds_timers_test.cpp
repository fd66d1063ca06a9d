/*
 * Runs a relay in seconds-timer mode tick by tick. Each tick first advances every counter with
 * AdvanceSecondsCounters, then lets ApplySecondsTimers switch relays, and the relay's state after
 * each tick is compared with an expected string. The counter's value after a restart sets the
 * phase, so a counter left at -1 reaches any start one tick later than one left at 0.
 */
#include "controller/modes/seconds_timers.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <string>

namespace kontavo {
namespace {

// One seconds-timer table entry, the relay's state before the first tick, and the expected states;
// the length of relayAfterTick sets how many ticks run.
struct SecondsCase {
  const char* what;
  std::int32_t counterAfterRestart;  // 0 after START, -1 after RESET or program start
  std::int32_t repeat, start, end;
  bool initiallyIn;
  const char* relayAfterTick;  // '1' pulled in after tick 1, 2, ...
};

void PrintTo(const SecondsCase& c, std::ostream* os) { *os << c.what; }

class SecondsTimers : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsTimers, RelayFollowsTheCounterTickByTick) {
  const SecondsCase& c = GetParam();
  constexpr int kRelay = 3;
  ControllerState s;
  ModeOf(s.channels, kRelay) = mode::SecondsTimer;
  s.channels.SecondsTimerTable[kRelay] = {c.repeat, c.start, c.end, c.counterAfterRestart};
  if (c.initiallyIn) SetRelay(s.status, kRelay);
  std::string seen;
  // First case traced: the counter reads 1, 2, 3, 4 after ticks 1 to 4. The relay pulls in at
  // start 2 and releases at end 4, so the string begins 0110.
  for (std::size_t t = 0; t < std::string(c.relayAfterTick).size(); ++t) {
    AdvanceSecondsCounters(s.channels);
    ApplySecondsTimers(s);
    seen += RelayIsOn(s.status, kRelay) ? '1' : '0';
  }
  EXPECT_EQ(seen, c.relayAfterTick) << c.what;
  // Every other bit must stay clear, so a pass never switches a relay that was not set up for it.
  EXPECT_EQ(s.status & ~(1u << kRelay), 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondsTimers,
    ::testing::Values(
        SecondsCase{"S<E once after START", 0, 0, 2, 4, false, "0110000"},
        SecondsCase{"S<E once after RESET", -1, 0, 2, 4, false, "0011000"},
        SecondsCase{"S<E repeat after START", 0, 1, 1, 3, false, "11001100110"},
        SecondsCase{"S<E repeat after RESET", -1, 1, 1, 3, false, "011001100"},
        SecondsCase{"S=E once", 0, 0, 2, 2, true, "100000"},
        SecondsCase{"S=E repeat", 0, 1, 2, 2, false, "000000000"},
        SecondsCase{"S>E once", 0, 0, 3, 1, true, "0011111"},
        SecondsCase{"S>E repeat", 0, 1, 3, 1, true, "00000000"},
        SecondsCase{"S=0 repeat", 0, 1, 0, 2, false, "0011011011"},
        SecondsCase{"S=0 once after START", 0, 0, 0, 3, false, "000000"},
        SecondsCase{"S=0 once after RESET", -1, 0, 0, 3, false, "1110000"},
        SecondsCase{"repeat 2 runs once", 0, 2, 1, 2, false, "1000000"},
        SecondsCase{"repeat -1 runs once", 0, -1, 1, 2, false, "1000000"},
        SecondsCase{"negative values never act", 0, 1, -1, -5, true, "11111"}));

TEST(SecondsTimerPass, RelayInAnotherModeIsNotSwitchedAndItsCounterIsKept) {
  ControllerState s;
  ModeOf(s.channels, 0) = mode::Timer;
  s.channels.SecondsTimerTable[0] = {1, 3, 3, 3};
  ApplySecondsTimers(s);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.channels.SecondsTimerTable[0].counter, 3);
}

TEST(SecondsTimerPass, AdvanceAddsOneToEveryCounterAndWrapsAtTheTop) {
  ChannelSettings c;
  c.SecondsTimerTable[0].counter = -1;
  c.SecondsTimerTable[4].counter = 41;
  c.SecondsTimerTable[5].counter = std::numeric_limits<std::int32_t>::max();
  AdvanceSecondsCounters(c);
  EXPECT_EQ(c.SecondsTimerTable[0].counter, 0);
  EXPECT_EQ(c.SecondsTimerTable[1].counter, 1);
  EXPECT_EQ(c.SecondsTimerTable[4].counter, 42);
  // Adding one to the largest int32 wraps to the smallest.
  EXPECT_EQ(c.SecondsTimerTable[5].counter, std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace kontavo
