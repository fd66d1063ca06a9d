// The one-second tick as the window runs it: status lines and the passes, with a fake clock.
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "controller/core/tform1_runtime.h"
#include "tests/support/window_fixture.h"

using namespace kontavo;

namespace {

// Stands in for the window's wall clock so each test sets the exact local time a tick reads; Now
// returns whatever was last stored in now, unchanged between calls.
class FakeClock final : public WallClock {
 public:
  LocalTime now;
  LocalTime Now() override { return now; }
};

class WindowTickTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The clock is swapped only after the fixture has built the window, so every later Timer2Timer
    // reads clock_, which lives as long as the fixture.
    Form().runtime().clock = &clock_;
  }
  // Takes the weekday before the time, while LocalTime takes it last; ms defaults to 30 so a plain
  // call lands just past a second boundary.
  void At(int year, int month, int day, int weekday, int h, int m, int s, int ms = 30) {
    clock_.now = LocalTime{year, month, day, h, m, s, ms, weekday};
  }
  FakeClock clock_;
};

TEST_F(WindowTickTest, ShowsDateWeekdayAndTime) {
  // Weekday 0 is shown as "So", and 6 further down as "Sa".
  At(2026, 12, 13, 0, 13, 5, 58);  // a Sunday
  Form().Timer2Timer();
  const QString date = QLocale::system().toString(QDate(2026, 12, 13), QLocale::ShortFormat);
  EXPECT_EQ(Form().Label10->text(), date + " ,  So");
  EXPECT_EQ(Form().Label11->text(), "13:05:58");
  EXPECT_EQ(Form().state().clock.SecondsText, "58");
  EXPECT_EQ(Form().state().clock.WeekdayIndex, 0);

  At(2026, 12, 19, 6, 0, 0, 1);  // a Saturday
  Form().Timer2Timer();
  EXPECT_TRUE(Form().Label10->text().endsWith(" ,  Sa"));
  EXPECT_EQ(Form().Label11->text(), "00:00:01");
}

TEST_F(WindowTickTest, RunsThePassesAlsoWithThePortClosed) {
  ASSERT_FALSE(Form().state().link.PortOpen);
  // Channel 5 in clock-pulse mode switches its relay on at second 58 and off again at the next
  // second, and the tick runs these passes even though PortOpen stays false.
  ModeOf(Form().state().channels, 5) = mode::ClockPulse;
  At(2026, 12, 16, 3, 12, 0, 58);
  Form().Timer2Timer();
  EXPECT_TRUE(RelayIsOn(Form().state().status, 5));
  for (auto& t : Form().state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);  // -1 after start, +1
  At(2026, 12, 16, 3, 12, 1, 0);
  Form().Timer2Timer();
  EXPECT_FALSE(RelayIsOn(Form().state().status, 5));
}

TEST_F(WindowTickTest, ASecondWakeUpInTheSameSecondDoesNotTick) {
  // Two wake-ups inside 12:00:10, at 40 and 900 ms, move the counters only once, from -1 to 0, and
  // the timer stays armed for at most a second.
  At(2026, 12, 16, 3, 12, 0, 10, 40);
  Form().Timer2Timer();
  At(2026, 12, 16, 3, 12, 0, 10, 900);
  Form().Timer2Timer();
  for (auto& t : Form().state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);
  EXPECT_TRUE(Form().Timer2->isActive());
  EXPECT_LE(Form().Timer2->remainingTime(), 1000);
}

// A tick as soon as the loop runs would make the first counted second a fraction of one.
TEST_F(WindowTickTest, FirstTickComesAtTheFirstSecondBoundaryAfterTheLoopStarts) {
  // At 500 ms past the second the next boundary is about 500 ms away, hence the 400 to 530 window;
  // the label already shows the time while no counter has moved.
  At(2026, 12, 16, 3, 12, 0, 10, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(Form().Label11->text(), "12:00:10");
  for (auto& t : Form().state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, -1);
  ASSERT_TRUE(Form().Timer2->isActive());
  EXPECT_GT(Form().Timer2->remainingTime(), 400);
  EXPECT_LE(Form().Timer2->remainingTime(), 530);

  At(2026, 12, 16, 3, 12, 0, 10, 990);  // an early wake-up in the same second
  Form().Timer2Timer();
  for (auto& t : Form().state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, -1);
  At(2026, 12, 16, 3, 12, 0, 11, 30);
  Form().Timer2Timer();
  for (auto& t : Form().state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);
  EXPECT_EQ(Form().Label11->text(), "12:00:11");
}

TEST_F(WindowTickTest, FinishesADueServerStopAtTheEndOfTheTick) {
  // A stop marked CloseDue is finished inside the tick, so the handshake is back to Idle when
  // Timer2Timer returns.
  Form().state().stop = StopHandshake::CloseDue;
  At(2026, 12, 16, 3, 9, 0, 0);
  Form().Timer2Timer();
  EXPECT_EQ(Form().state().stop, StopHandshake::Idle);
}

}  // namespace
