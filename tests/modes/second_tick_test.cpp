/*
 * Tests SecondTick, which refreshes the clock state from a LocalTime and then runs the per-second
 * mode passes. It sets the weekday, the second text and the date and time day numbers, and counts
 * ticks to raise the minute flag on the sixtieth. The random pass runs last; it seeds from the
 * milliseconds of the day and lowers the flag again.
 */
#include "controller/core/second_tick.h"

#include <gtest/gtest.h>

#include "controller/core/day_time.h"
#include "fake_random.h"

namespace kontavo {
namespace {

LocalTime Time(int y, int mo, int d, int h, int mi, int s, int ms = 0) { return LocalTime{y, mo, d, h, mi, s, ms}; }

class SecondTickTest : public ::testing::Test {
 protected:
  // The reset sets every seconds counter to -1 and the minute count to 0, so counting starts as it
  // would after program start.
  SecondTickTest() { ResetAfterProgramStart(s); }

  ControllerState s;
  FakeRandom random;
};

struct WeekdayCase {
  LocalTime now;
  std::int32_t index;
  const char* text;
};

class Weekdays : public SecondTickTest, public ::testing::WithParamInterface<WeekdayCase> {};

// The weekday index counts from Sunday as 0, and day number 0, 1899-12-30, is a Saturday, index 6.
// DateLine joins the date and the weekday with " ,  ".
TEST_P(Weekdays, WeekdayComesFromTheDateSundayFirst) {
  const WeekdayCase& c = GetParam();
  const SecondTickView view = SecondTick(s, c.now, random);
  EXPECT_EQ(s.clock.WeekdayIndex, c.index);
  EXPECT_EQ(s.clock.WeekdayText, c.text);
  EXPECT_EQ(view.WeekdayText, c.text);
  EXPECT_EQ(DateLine("13.12.26", view.WeekdayText), std::string("13.12.26 ,  ") + c.text);
}

INSTANTIATE_TEST_SUITE_P(Days, Weekdays,
                         ::testing::Values(WeekdayCase{Time(2026, 12, 13, 10, 0, 0), 0, "So"},
                                           WeekdayCase{Time(2026, 12, 14, 10, 0, 0), 1, "Mo"},
                                           WeekdayCase{Time(2026, 12, 19, 10, 0, 0), 6, "Sa"},
                                           WeekdayCase{Time(1899, 12, 30, 0, 0, 0), 6, "Sa"},
                                           WeekdayCase{Time(1899, 12, 29, 0, 0, 0), 5, "Fr"}));

// 2026-12-16 is day 46372. 13:05:58.987 is 47,158,987 ms into the day, and that value becomes both
// the stored time and the seed. The time text drops the milliseconds.
TEST_F(SecondTickTest, ClockStateAndTimeTextFollowTheLocalTime) {
  SecondTickView view = SecondTick(s, Time(2026, 12, 16, 13, 5, 58, 987), random);
  EXPECT_EQ(view.TimeText, "13:05:58");
  EXPECT_EQ(s.clock.SecondsText, "58");
  EXPECT_EQ(s.clock.CurrentDate, 46372);
  EXPECT_EQ(TimeOfDayMilliseconds(s.clock.CurrentTime), 47'158'987);
  EXPECT_EQ(random.seeds, std::vector<std::uint32_t>{47'158'987});

  view = SecondTick(s, Time(2026, 12, 16, 13, 6, 0, 4), random);
  EXPECT_EQ(view.TimeText, "13:06:00");
  EXPECT_EQ(s.clock.SecondsText, "00");
}

// Ticks 60 and 120 raise the flag before the random pass seeds, and that pass lowers it again, so
// after 120 ticks the flag is down and the count is back at 0.
TEST_F(SecondTickTest, SixtiethTickRaisesTheMinuteFlagForTheRandomPassOnly) {
  std::vector<bool> flagSeenByRandomPass;
  random.onSeed = [&] { flagSeenByRandomPass.push_back(s.clock.MinuteFlag); };
  for (int t = 0; t < 120; ++t) SecondTick(s, Time(2026, 12, 16, 0, 0, t % 60, t), random);
  for (int t = 0; t < 120; ++t) EXPECT_EQ(flagSeenByRandomPass[t], t == 59 || t == 119) << "tick " << t + 1;
  EXPECT_FALSE(s.clock.MinuteFlag);
  EXPECT_EQ(s.clock.SecondsInMinuteCounter, 0);
}

// Whatever the mode, and with the port closed, every seconds counter goes from -1 to 0 to 1 in two
// ticks.
TEST_F(SecondTickTest, CountersAdvanceForEveryModeWithThePortClosed) {
  for (int r = 0; r < kRelayCount; ++r) ModeOf(s.channels, r) = r * 2 - 1;  // -1, 1, 3, 5, 7, 9
  ASSERT_FALSE(s.link.PortOpen);
  SecondTick(s, Time(2026, 12, 16, 9, 0, 0), random);
  for (const SecondsTimer& t : s.channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);
  SecondTick(s, Time(2026, 12, 16, 9, 0, 1), random);
  for (const SecondsTimer& t : s.channels.SecondsTimerTable) EXPECT_EQ(t.counter, 1);
}

// Each pass acts on its own relay in the tick's second; the random pass, last, sees the
// work of the other three already done.
TEST_F(SecondTickTest, PassesSeeTheRefreshedClockAndRunBeforeTheRandomWindows) {
  const double now = DayNumberFromTime(7, 15, 58);
  ModeOf(s.channels, 0) = mode::Timer;
  s.channels.ChannelIntTable[2][0][0] = 10;
  s.channels.ChannelTimeTable[1][0][0] = now;
  s.channels.ChannelTimeTable[2][0][0] = DayNumberFromTime(8, 0, 0);
  ModeOf(s.channels, 1) = mode::SecondsTimer;
  s.channels.SecondsTimerTable[1] = {0, 0, 5, -1};  // the counter reaches 0 in this tick
  ModeOf(s.channels, 5) = mode::ClockPulse;
  ModeOf(s.channels, 2) = mode::Random;
  s.channels.RandomIntTable[1][2][0] = 4;
  s.channels.RandomTimeTable[0][2][0] = DayNumberFromTime(7, 0, 0);
  s.channels.RandomTimeTable[1][2][0] = DayNumberFromTime(9, 0, 0);
  s.channels.OnCountdownTable[2][0] = 0;
  s.channels.OffCountdownTable[2][0] = 7;

  StatusByte beforeRandom = 0xFF;
  random.onSeed = [&] { beforeRandom = s.status; };
  SecondTick(s, Time(2026, 12, 16, 7, 15, 58, 40), random);
  // The Timer relay 1, the seconds-timer relay 2 and clock pulse relay 6 at second 58 give
  // 0b100011. The random pass then pulls in relay 3 because its on count is 0.
  EXPECT_EQ(beforeRandom, 0b100011);
  EXPECT_EQ(s.status, 0b100111);
}

}  // namespace
}  // namespace kontavo
