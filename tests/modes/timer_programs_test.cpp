/*
 * Checks ApplyTimerPrograms on relay 2. Each program has a day rule, a date, a start and an end; a
 * pass pulls the relay in at a start and releases it at an end when the rule admits that day, and
 * leaves it alone between them. The fixture disables every program with rule -1 before a test sets
 * its own. PassAt splits a day number into date, time of day and weekday before running one pass.
 */
#include "controller/modes/timer_programs.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "controller/core/day_time.h"

namespace kontavo {
namespace {

constexpr double kSunday = 46369;  // 2026-12-13
constexpr double kMonday = kSunday + 1;

// Returns the time of day as a fraction of a day, which PassAt adds to a whole day number.
double At(int h, int m, int s, int ms = 0) { return DayNumberFromTime(h, m, s, ms); }

class TimerPrograms : public ::testing::Test {
 protected:
  TimerPrograms() {
    ModeOf(s.channels, kRelay) = mode::Timer;
    for (int p = 0; p < kProgramCount; ++p) s.channels.ChannelIntTable[2][kRelay][p] = -1;
  }

  // p counts from 1; the tables hold the day rule, date, start and end at p - 1.
  void Program(int p, DaySelector rule, double start, double end, double date = 0) {
    s.channels.ChannelIntTable[2][kRelay][p - 1] = rule;
    s.channels.ChannelTimeTable[0][kRelay][p - 1] = date;
    s.channels.ChannelTimeTable[1][kRelay][p - 1] = start;
    s.channels.ChannelTimeTable[2][kRelay][p - 1] = end;
  }

  // One pass at a day number (whole days: date, fraction: time of day).
  bool PassAt(double dayNumber) {
    s.clock.CurrentDate = WholeDays(dayNumber);
    s.clock.CurrentTime = dayNumber - WholeDays(dayNumber);
    // Sunday is weekday 0: 46369 + 6 = 46375, which is 6625 · 7.
    s.clock.WeekdayIndex = static_cast<std::int32_t>(static_cast<std::int64_t>(WholeDays(dayNumber) + 6) % 7);
    ApplyTimerPrograms(s);
    return RelayIsOn(s.status, kRelay);
  }

  static constexpr int kRelay = 2;
  ControllerState s;
};

struct DayRuleCase {
  DaySelector rule;
  const char* days;  // Sunday first, 'x' = the program acts
};

class DayRules : public TimerPrograms, public ::testing::WithParamInterface<DayRuleCase> {};

TEST_P(DayRules, StartActsExactlyOnTheAdmittedWeekdays) {
  const DayRuleCase& c = GetParam();
  for (int w = 0; w < 7; ++w) {
    // The fixture is shared by all seven days and the 13:00 end never comes, so the relay is
    // cleared first to see only this day's start.
    s.status = 0;
    // The program date lies on another day, so rule 0 never admits these days.
    Program(4, c.rule, At(12, 0, 0), At(13, 0, 0), kSunday - 7);
    EXPECT_EQ(PassAt(kSunday + w + At(12, 0, 0)), c.days[w] == 'x') << "rule " << c.rule << " weekday " << w;
  }
}

// Rules 1 to 7 name single weekdays from Sunday, 8 is Monday to Friday, 9 the weekend and 10 every
// day; -1, 11 and 1000 admit none.
INSTANTIATE_TEST_SUITE_P(AllRules, DayRules,
                         ::testing::Values(DayRuleCase{-1, "......."}, DayRuleCase{0, "......."},
                                           DayRuleCase{1, "x......"}, DayRuleCase{2, ".x....."},
                                           DayRuleCase{3, "..x...."}, DayRuleCase{4, "...x..."},
                                           DayRuleCase{5, "....x.."}, DayRuleCase{6, ".....x."},
                                           DayRuleCase{7, "......x"}, DayRuleCase{8, ".xxxxx."},
                                           DayRuleCase{9, "x.....x"}, DayRuleCase{10, "xxxxxxx"},
                                           DayRuleCase{11, "......."}, DayRuleCase{1000, "......."}));

TEST_F(TimerPrograms, DateRuleActsOnlyOnThatWholeDayWhateverTheWeekday) {
  Program(1, 0, At(12, 0, 0), At(13, 0, 0), kMonday + 2);
  EXPECT_FALSE(PassAt(kMonday + 1 + At(12, 0, 0)));
  EXPECT_FALSE(PassAt(kMonday + 3 + At(12, 0, 0)));
  EXPECT_TRUE(PassAt(kMonday + 2 + At(12, 0, 0)));
  // On the program's own date, the end releases what the 12:00 pass pulled in.
  EXPECT_FALSE(PassAt(kMonday + 2 + At(13, 0, 0)));
}

struct SecondCase {
  const char* what;
  double start;
  double now;
  bool acts;
};

void PrintTo(const SecondCase& c, std::ostream* os) { *os << c.what; }

class SecondExact : public TimerPrograms, public ::testing::WithParamInterface<SecondCase> {};

TEST_P(SecondExact, StartActsWhenBothFallInTheSameSecondOfTheDay) {
  const SecondCase& c = GetParam();
  Program(1, 10, c.start, At(23, 0, 0));
  EXPECT_EQ(PassAt(kMonday + c.now), c.acts) << c.what;
}

// Start and now are compared by second of the day, so 12:00:00.750 matches 12:00:00.010 and a
// whole-day part of the start is ignored. A start 0.4 ms before 12:00:00 counts as that second;
// one 5 ms before does not.
INSTANTIATE_TEST_SUITE_P(
    Seconds, SecondExact,
    ::testing::Values(SecondCase{"same millisecond", At(12, 0, 0), At(12, 0, 0), true},
                      SecondCase{"now late in the second", At(12, 0, 0), At(12, 0, 0, 999), true},
                      SecondCase{"start late in the second", At(12, 0, 0, 750), At(12, 0, 0, 10), true},
                      SecondCase{"now one ms before the second", At(12, 0, 0), At(11, 59, 59, 999), false},
                      SecondCase{"start a few ms before the second", At(11, 59, 59, 995), At(12, 0, 0), false},
                      SecondCase{"start with a whole-day part", 45000 + At(12, 0, 0), At(12, 0, 0, 500), true},
                      SecondCase{"start rounds up to the second", At(12, 0, 0) - 0.0004 / 86400, At(12, 0, 0), true},
                      SecondCase{"next second", At(12, 0, 0), At(12, 0, 1), false}));

TEST_F(TimerPrograms, EndOfOneProgramAndStartOfTheNextInOneSecondKeepTheRelayIn) {
  SetRelay(s.status, kRelay);
  Program(1, 10, At(8, 0, 0), At(12, 0, 0));
  Program(2, 10, At(12, 0, 0), At(16, 0, 0));
  // Program 2's start and program 1's end share this second, and the relay ends up in; the next
  // test swaps them and it ends up out.
  EXPECT_TRUE(PassAt(kMonday + At(12, 0, 0)));
}

TEST_F(TimerPrograms, StartOfOneProgramAndEndOfTheNextInOneSecondReleaseTheRelay) {
  Program(1, 10, At(12, 0, 0), At(16, 0, 0));
  Program(2, 10, At(8, 0, 0), At(12, 0, 0));
  EXPECT_FALSE(PassAt(kMonday + At(12, 0, 0)));
}

TEST_F(TimerPrograms, StartEqualToEndOnlyReleases) {
  // Equal start and end only release: the relay stays out on the first day, and a relay set by
  // hand is released on the next day.
  Program(6, 10, At(9, 30, 0), At(9, 30, 0));
  EXPECT_FALSE(PassAt(kMonday + At(9, 30, 0)));
  SetRelay(s.status, kRelay);
  EXPECT_FALSE(PassAt(kMonday + 1 + At(9, 30, 0)));
}

TEST_F(TimerPrograms, EndBeforeStartOnMondayHoldsTheRelayUntilTheNextMonday) {
  SetRelay(s.status, kRelay);
  // Rule 2 is Monday only and each moment acts only on a Monday, so the 04:00 end releases on the
  // following Monday, not on Tuesday.
  Program(1, 2, At(20, 12, 0), At(4, 0, 0));
  EXPECT_FALSE(PassAt(kMonday + At(4, 0, 0)));
  EXPECT_TRUE(PassAt(kMonday + At(20, 12, 0)));
  EXPECT_TRUE(PassAt(kMonday + 1 + At(4, 0, 0)));  // Tuesday: nothing releases
  EXPECT_TRUE(PassAt(kMonday + 1 + At(20, 12, 0)));
  EXPECT_FALSE(PassAt(kMonday + 7 + At(4, 0, 0)));
}

TEST_F(TimerPrograms, BetweenItsMomentsAProgramLeavesAManualChangeAlone) {
  Program(1, 10, At(8, 0, 0), At(12, 0, 0));
  SetRelay(s.status, kRelay);
  EXPECT_TRUE(PassAt(kMonday + At(7, 0, 0)));
  ClearRelay(s.status, kRelay);
  EXPECT_FALSE(PassAt(kMonday + At(9, 0, 0)));
}

TEST_F(TimerPrograms, RelayInAnotherModeIsNotSwitched) {
  Program(1, 10, At(12, 0, 0), At(13, 0, 0));
  // In toggle mode neither the start nor the end switches the relay.
  ModeOf(s.channels, kRelay) = mode::Toggle;
  EXPECT_FALSE(PassAt(kMonday + At(12, 0, 0)));
  SetRelay(s.status, kRelay);
  EXPECT_TRUE(PassAt(kMonday + At(13, 0, 0)));
}

TEST_F(TimerPrograms, EachRelayFollowsOnlyItsOwnPrograms) {
  ModeOf(s.channels, 0) = mode::Timer;
  s.channels.ChannelIntTable[2][0][0] = 10;
  s.channels.ChannelTimeTable[1][0][0] = At(6, 0, 0);
  s.channels.ChannelTimeTable[2][0][0] = At(7, 0, 0);
  Program(1, 10, At(12, 0, 0), At(13, 0, 0));
  PassAt(kMonday + At(6, 0, 0));
  // Only bit 0 is set: relay 0's own program started at 6:00, and relay 2's 12:00 program did not
  // act.
  EXPECT_EQ(s.status, 0b000001);
}

}  // namespace
}  // namespace kontavo
