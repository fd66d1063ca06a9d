/*
 * Tests the random mode, in which each relay has three time windows, each with an on and an off
 * countdown in minutes. A pass seeds the generator and lowers the minute flag. Inside a window, a
 * random-mode relay counts both countdowns down on the minute flag, pulls in at on 0, and at off 0
 * releases and draws new counts. At a window's end second the relay releases and off is set to 0,
 * and a window whose max minutes is 0 or less does nothing. The fixture drives relay 1 with a
 * scripted FakeRandom.
 */
#include "controller/modes/random_windows.h"

#include <gtest/gtest.h>

#include <limits>

#include "controller/core/day_time.h"
#include "fake_random.h"

namespace kontavo {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

double At(int h, int m, int s) { return DayNumberFromTime(h, m, s); }

// Relay 1 in random mode, with window 0 running from 08:00 to 12:00 and at most 10 minutes.
class RandomWindows : public ::testing::Test {
 protected:
  RandomWindows() {
    ModeOf(s.channels, kRelay) = mode::Random;
    Window(0, 10, At(8, 0, 0), At(12, 0, 0));
  }

  // Block 1 of RandomIntTable holds the max minutes, and blocks 0 and 1 of RandomTimeTable hold
  // the start and end times.
  void Window(int w, std::int32_t maxMinutes, double start, double end) {
    s.channels.RandomIntTable[1][kRelay][w] = maxMinutes;
    s.channels.RandomTimeTable[0][kRelay][w] = start;
    s.channels.RandomTimeTable[1][kRelay][w] = end;
  }
  std::int32_t& On(int w = 0) { return s.channels.OnCountdownTable[kRelay][w]; }
  std::int32_t& Off(int w = 0) { return s.channels.OffCountdownTable[kRelay][w]; }
  bool RelayIn() const { return RelayIsOn(s.status, kRelay); }

  // Each pass seeds with the fixed value 4711.
  void Pass(double time, bool minuteFlag = false) {
    s.clock.CurrentTime = time;
    s.clock.MinuteFlag = minuteFlag;
    ApplyRandomWindows(s, random, 4711);
  }

  static constexpr int kRelay = 1;
  ControllerState s;
  FakeRandom random;
};

struct BoundCase {
  double time;
  bool inside;
};

class WindowBounds : public RandomWindows, public ::testing::WithParamInterface<BoundCase> {};

// Countdowns move with the minute flag only inside the window.
TEST_P(WindowBounds, CountdownsMoveOnlyInsideTheWindow) {
  On() = 5;
  Off() = 9;
  Pass(GetParam().time, true);
  if (GetParam().inside) {
    EXPECT_EQ(On(), 4);
  } else {
    EXPECT_EQ(On(), 5);
    EXPECT_EQ(Off(), 9);
  }
  EXPECT_TRUE(random.bounds.empty());
}

INSTANTIATE_TEST_SUITE_P(EightToTwelve, WindowBounds,
                         ::testing::Values(BoundCase{At(7, 59, 59), false}, BoundCase{At(8, 0, 0), false},
                                           BoundCase{At(8, 0, 1), true}, BoundCase{At(11, 59, 59), true},
                                           BoundCase{At(12, 0, 0), true}, BoundCase{At(12, 0, 1), false},
                                           BoundCase{1000 + At(10, 0, 0), true}));

// At the end second the relay releases and off drops to 0 with no draw. Outside the window the
// relay is left alone. The first pass back inside, at 08:00:01, finds off at 0, so it releases and
// makes two draws.
TEST_F(RandomWindows, EndSecondReleasesAndForcesADrawAtTheNextOpening) {
  On() = 3;
  Off() = 7;
  SetRelay(s.status, kRelay);
  Pass(At(12, 0, 0));
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(Off(), 0);

  SetRelay(s.status, kRelay);
  Pass(At(12, 0, 1));
  EXPECT_TRUE(RelayIn());  // outside: left alone
  Pass(At(8, 0, 1));
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(random.bounds.size(), 2u);
}

// The on count is the draw below 3 x max minutes, raised to at least 2. The off count is the on
// count plus the draw below max minutes, raised to at least 1. Script {0,0} gives 2 and 3, and
// {17,4} gives 17 and 21. After two minute ticks on is 0, and the relay is held in on every pass.
TEST_F(RandomWindows, FirstPassAfterStartReleasesDrawsAndPullsInAtTheSecondMinuteTick) {
  SetRelay(s.status, kRelay);
  random.script = {0, 0};
  Pass(At(9, 0, 0));
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(random.bounds, (std::vector<std::int32_t>{30, 10}));
  EXPECT_EQ(On(), 2);
  EXPECT_EQ(Off(), 3);

  Pass(At(9, 0, 30), true);
  EXPECT_FALSE(RelayIn());
  Pass(At(9, 1, 30), true);
  EXPECT_TRUE(RelayIn());

  ClearRelay(s.status, kRelay);  // a remote release inside the on-minute is undone
  Pass(At(9, 1, 31));
  EXPECT_TRUE(RelayIn());

  random.script = {17, 4};
  Pass(At(9, 2, 30), true);
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(On(), 17);
  EXPECT_EQ(Off(), 21);
  EXPECT_EQ(random.bounds.size(), 4u);
}

// {1,0} gives on 2 and off 2+1 = 3; {29,9} gives 29 and 29+9 = 38.
TEST_F(RandomWindows, SmallDrawsBecomeTheShortestCounts) {
  random.script = {1, 0};
  Pass(At(9, 0, 0));
  EXPECT_EQ(On(), 2);
  EXPECT_EQ(Off(), 3);
  random.script = {29, 9};
  Off() = 0;
  Pass(At(9, 0, 1));
  EXPECT_EQ(On(), 29);
  EXPECT_EQ(Off(), 38);
}

// With no relay in random mode the pass still seeds with the given value and lowers the flag, but
// it leaves the relay and the countdowns alone and draws nothing.
TEST_F(RandomWindows, EveryPassSeedsAndLowersTheMinuteFlagWithNoRelayInRandomMode) {
  ModeOf(s.channels, kRelay) = mode::Toggle;
  SetRelay(s.status, kRelay);
  s.clock.MinuteFlag = true;
  ApplyRandomWindows(s, random, 123456);
  EXPECT_EQ(random.seeds, std::vector<std::uint32_t>{123456});
  EXPECT_FALSE(s.clock.MinuteFlag);
  EXPECT_TRUE(RelayIn());
  EXPECT_EQ(Off(), 0);
  EXPECT_TRUE(random.bounds.empty());
}

// Both windows cover 11:00 and are handled in index order, so the second window's switch overrides
// the first's in the same pass, whichever way it goes. Script {6,2} gives 6 and 6+2 = 8.
TEST_F(RandomWindows, OverlappingWindowsActInOrderAndTheLaterOneStands) {
  Window(1, 10, At(10, 0, 0), At(14, 0, 0));
  On(0) = 0;   // window 1 pulls in
  Off(0) = 5;
  On(1) = 3;
  Off(1) = 0;  // window 2 releases and draws
  random.script = {6, 2};
  Pass(At(11, 0, 0));
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(On(1), 6);
  EXPECT_EQ(Off(1), 8);

  On(0) = 4;
  Off(0) = 0;  // window 1 releases
  On(1) = 0;   // window 2 pulls in
  Off(1) = 5;
  Pass(At(11, 0, 1));
  EXPECT_TRUE(RelayIn());
}

// A max minutes of 0 or less turns the window off. Even at its end second, with both counts at 0,
// the relay stays in and nothing is drawn.
TEST_F(RandomWindows, SwitchedOffWindowLeavesRelayAndCountdownsAloneEvenAtItsEnd) {
  for (std::int32_t off : {0, -3}) {
    Window(0, off, At(8, 0, 0), At(12, 0, 0));
    SetRelay(s.status, kRelay);
    On() = 0;
    Off() = 0;
    Pass(At(12, 0, 0), true);
    EXPECT_TRUE(RelayIn());
    EXPECT_EQ(On(), 0);
    EXPECT_EQ(Off(), 0);
  }
  EXPECT_TRUE(random.bounds.empty());
}

// 3 x (kMax/3 + 1) would pass the int32 limit, so the on bound stays at kMax. The off count
// (kMax-1)+(kMax-1) saturates at kMax. Countdowns starting at the int32 minimum still end the pass
// with a positive off count.
TEST_F(RandomWindows, HugeMaxMinutesDrawWithinInt32AndSaturate) {
  for (std::int32_t m : {kMax / 3 + 1, kMax}) {
    Window(0, m, At(8, 0, 0), At(12, 0, 0));
    random.bounds.clear();
    random.script = {kMax - 1, kMax - 1};
    Off() = 0;
    Pass(At(9, 0, 0));
    EXPECT_EQ(random.bounds, (std::vector<std::int32_t>{kMax, m}));
    EXPECT_EQ(On(), kMax - 1);
    EXPECT_EQ(Off(), kMax);
  }
  On() = std::numeric_limits<std::int32_t>::min();
  Off() = std::numeric_limits<std::int32_t>::min();
  Pass(At(9, 0, 1), true);
  EXPECT_GT(Off(), 0);
}

struct InsideCase {
  const char* now;
  const char* start;
  const char* end;
  bool inside;
};

class InsideWindow : public ::testing::TestWithParam<InsideCase> {};

// The texts are compared as hh:mm:ss. A window whose start is later than its end runs past
// midnight.
TEST_P(InsideWindow, StartSecondOutsideEndSecondInside) {
  const InsideCase& c = GetParam();
  EXPECT_EQ(InsideRandomWindow(c.now, c.start, c.end), c.inside) << c.now << " in " << c.start << ".." << c.end;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, InsideWindow,
    ::testing::Values(InsideCase{"21:59:59", "22:00:00", "02:00:00", false},
                      InsideCase{"22:00:00", "22:00:00", "02:00:00", false},
                      InsideCase{"22:00:01", "22:00:00", "02:00:00", true},
                      InsideCase{"23:59:59", "22:00:00", "02:00:00", true},
                      InsideCase{"00:00:00", "22:00:00", "02:00:00", true},
                      InsideCase{"02:00:00", "22:00:00", "02:00:00", true},
                      InsideCase{"02:00:01", "22:00:00", "02:00:00", false},
                      InsideCase{"12:00:00", "22:00:00", "02:00:00", false},
                      // start == end: the whole day, the shared second being the last one
                      InsideCase{"10:00:00", "10:00:00", "10:00:00", true},
                      InsideCase{"10:00:01", "10:00:00", "10:00:00", true},
                      InsideCase{"09:59:59", "10:00:00", "10:00:00", true},
                      InsideCase{"00:00:00", "00:00:00", "00:00:00", true}));

// The 22:00 to 02:00 window keeps the relay in through midnight and releases it at 02:00:00.
TEST_F(RandomWindows, WindowPastMidnightReleasesAtItsEndAfterMidnight) {
  Window(0, 10, At(22, 0, 0), At(2, 0, 0));
  On() = 0;
  Off() = 4;
  Pass(At(23, 30, 0));
  EXPECT_TRUE(RelayIn());
  Pass(At(0, 30, 0));
  EXPECT_TRUE(RelayIn());
  Pass(At(2, 0, 0));
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(Off(), 0);
}

// At every other second the relay stays in; at exactly t it releases and off drops to 0.
TEST_F(RandomWindows, WindowWithStartEqualToEndRunsAllDayAndReleasesOnceAtThatSecond) {
  const double t = At(14, 33, 20);  // as a configuration made without a file leaves it
  Window(0, 5, t, t);
  On() = 0;
  Off() = 3;
  Pass(At(3, 0, 0));
  EXPECT_TRUE(RelayIn());
  Pass(At(14, 33, 21));
  EXPECT_TRUE(RelayIn());
  Pass(t);
  EXPECT_FALSE(RelayIn());
  EXPECT_EQ(Off(), 0);
}

// Two sources with the same seed give the same draws. Each draw lies in 0 to n-1, and a bound of 1
// or 0 gives 0.
TEST(MersenneRandomSource, SameSeedSameDrawsAndAlwaysInRange) {
  MersenneRandomSource a, b;
  a.Seed(86'399'999);
  b.Seed(86'399'999);
  for (int i = 0; i < 200; ++i) {
    const std::int32_t n = 1 + i % 7;
    const std::int32_t x = a.Draw(n);
    EXPECT_EQ(x, b.Draw(n));
    EXPECT_GE(x, 0);
    EXPECT_LT(x, n);
  }
  EXPECT_EQ(a.Draw(1), 0);
  EXPECT_EQ(a.Draw(0), 0);
  EXPECT_GE(a.Draw(kMax), 0);
}

// Only the time fields count. For example, 13:05:58.123 gives (13x3600+5x60+58)x1000+123 =
// 47,158,123.
TEST(MillisecondsOfDay, CountsFromMidnight) {
  EXPECT_EQ(MillisecondsOfDay(LocalTime{2026, 12, 13, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(MillisecondsOfDay(LocalTime{2026, 12, 13, 13, 5, 58, 123}), 47'158'123u);
  EXPECT_EQ(MillisecondsOfDay(LocalTime{2026, 12, 13, 23, 59, 59, 999}), 86'399'999u);
}

}  // namespace
}  // namespace kontavo
