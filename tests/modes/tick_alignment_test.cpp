/*
 * Checks how the one-second tick lines up with the wall clock. BeginAlignedTick tells whether a
 * wake-up starts a tick, which the cases allow only when the wall-clock second differs from the
 * last ticked one. NextTickDelayMs then gives the wait until kTickOffsetMs past a second boundary,
 * never below zero. A simulated loop with random timer lateness and tick work checks that no
 * second is skipped or ticked twice.
 */
#include "controller/core/second_tick.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <map>
#include <random>

namespace kontavo {
namespace {

struct DelayCase {
  const char* what;
  std::int64_t lastTicked;  // second
  std::int64_t wallMs;
  bool tick;
  int delay;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.what; }

class TickDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(TickDelay, WakeUpTicksOnlyInANewSecondAndArmsForTheNextBoundary) {
  const DelayCase& c = GetParam();
  TickAlignment a{c.lastTicked};
  EXPECT_EQ(BeginAlignedTick(a, c.wallMs), c.tick) << c.what;
  EXPECT_EQ(NextTickDelayMs(a, c.wallMs), c.delay) << c.what;
}

// Worked case: after second 100 is ticked at 100 430, the next wake-up is due at 101 030, 600 ms
// away. Before 1970, -999 ms still lies in second -1, so it does not tick and waits 1029 ms, until
// 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickDelay,
    ::testing::Values(DelayCase{"on time", 99, 100'030, true, 1000},
                      DelayCase{"late by 400 ms", 99, 100'430, true, 600},
                      DelayCase{"late to the last ms of the second", 99, 100'999, true, 31},
                      DelayCase{"early before the boundary", 100, 100'990, false, 40},
                      DelayCase{"twice in one second", 100, 100'500, false, 530},
                      DelayCase{"two seconds late", 97, 100'030, true, 1000},
                      DelayCase{"clock set back an hour", 3700, 100'030, true, 1000},
                      DelayCase{"before 1970", -1, -999, false, 1029}));

TEST(TickDelay, WorkSpillingIntoTheNextSecondArmsForThatSecond) {
  TickAlignment a;
  ASSERT_TRUE(BeginAlignedTick(a, 100'960));
  EXPECT_EQ(NextTickDelayMs(a, 101'005), 25);
  // Second 101 has passed its offset without a tick, so the delay is 0 and the loop wakes at once.
  EXPECT_EQ(NextTickDelayMs(a, 101'200), 0);
}

TEST(TickDelay, FirstWakeUpTicksAtOnce) {
  TickAlignment a;
  // Nothing has ticked yet, so the current second counts as due. At 5 500 its offset has passed
  // and the delay is 0; at 5 010 it is 20 ms away.
  EXPECT_EQ(NextTickDelayMs(a, 5'500), 0);
  EXPECT_EQ(NextTickDelayMs(a, 5'010), 20);
  EXPECT_TRUE(BeginAlignedTick(a, 5'500));
}

struct JitterCase {
  const char* what;
  int earliestMs;  // timer fires this much after its due time (negative: early)
  int latestMs;
  int maxWorkMs;   // the tick's own work before it re-arms
};

void PrintTo(const JitterCase& c, std::ostream* os) { *os << c.what; }

class TickAgainstFakeClock : public ::testing::TestWithParam<JitterCase> {};

// A simulated event loop over a fake wall clock: the timer fires after the armed delay plus a
// random lateness; every wall-clock second between the first and the last tick gets exactly one.
TEST_P(TickAgainstFakeClock, EverySecondTickedExactlyOnce) {
  const JitterCase& c = GetParam();
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> late(c.earliestMs, c.latestMs);
  std::uniform_int_distribution<int> work(0, c.maxWorkMs);

  TickAlignment a;
  // Starts 517 ms into a second, so the first delay is 0.
  std::int64_t clock = 1'765'843'200'517;
  std::map<std::int64_t, int> ticksPerSecond;
  int delay = NextTickDelayMs(a, clock);
  for (int wake = 0; wake < 20'000; ++wake) {
    clock += delay + late(gen);
    if (BeginAlignedTick(a, clock)) {
      ++ticksPerSecond[clock / 1000];
      // Up to 800 ms of work can carry the clock past the next boundary before the timer is
      // re-armed.
      clock += work(gen);
    }
    delay = NextTickDelayMs(a, clock);
    ASSERT_GE(delay, 0);
    ASSERT_LE(delay, 1000 + kTickOffsetMs);
  }
  const std::int64_t first = ticksPerSecond.begin()->first;
  const std::int64_t last = ticksPerSecond.rbegin()->first;
  EXPECT_GT(last - first, 10'000) << c.what;
  EXPECT_EQ(static_cast<std::int64_t>(ticksPerSecond.size()), last - first + 1) << c.what << ": a second was skipped";
  for (const auto& [second, n] : ticksPerSecond) ASSERT_EQ(n, 1) << c.what << ": second " << second;
}

INSTANTIATE_TEST_SUITE_P(
    Jitter, TickAgainstFakeClock,
    ::testing::Values(JitterCase{"precise timer", 0, 2, 5},
                      JitterCase{"late by up to 300 ms", 0, 300, 20},
                      JitterCase{"late by up to 900 ms", 0, 900, 20},
                      JitterCase{"coarse timer firing early or late", -50, 50, 10},
                      JitterCase{"slow tick work", 0, 100, 800}));

}  // namespace
}  // namespace kontavo
