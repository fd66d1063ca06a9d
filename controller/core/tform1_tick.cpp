/*
 * The one-second clock of the main window. Timer2 is armed again after each tick with the delay
 * from NextTickDelayMs, so the ticks stay aligned to the wall clock instead of drifting.
 * StartSecondTicks resets the alignment and shows date and time at once. Each tick that
 * BeginAlignedTick accepts runs SecondTick and releases the remote server if a deferred stop is
 * due.
 */
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "controller/core/second_tick.h"
#include "controller/core/tform1.h"
#include "controller/core/tform1_runtime.h"
#include "controller/remote/remote_server_logic.h"

using namespace kontavo;

void TForm1::ArmSecondTimer() {
  const std::int64_t now = LocalMilliseconds(runtime_->clock->Now());
  Timer2->start(NextTickDelayMs(runtime_->alignment, now));
}

void TForm1::StartSecondTicks() {
  if (closed_) return;
  const LocalTime now = runtime_->clock->Now();
  StartAlignedTicks(runtime_->alignment, LocalMilliseconds(now));
  ShowClockLines(now, ClockLines(now));
  ArmSecondTimer();
}

void TForm1::ShowClockLines(const LocalTime& now, const SecondTickView& view) {
  const QString date = QLocale::system().toString(QDate(now.year, now.month, now.day), QLocale::ShortFormat);
  Label10->setText(QString::fromStdString(DateLine(date.toStdString(), view.WeekdayText)));
  Label11->setText(QString::fromStdString(view.TimeText));
}

void TForm1::Timer2Timer() {
  const LocalTime now = runtime_->clock->Now();
  // A timer firing that the alignment does not accept shows nothing but is still rearmed below.
  if (BeginAlignedTick(runtime_->alignment, LocalMilliseconds(now))) {
    ShowClockLines(now, SecondTick(state_, now, *runtime_->random));
    FinishServerStop();
  }
  // After the window has closed, no new wait is started, so the ticks end.
  if (!closed_) ArmSecondTimer();
}

void TForm1::FinishServerStop() {
  if (ServerStopDue(state_.stop)) ReleaseRemoteServer();
}
