// The controller on a port whose line calls are slow, as through a USB serial adapter: the
// window's events and the one-second tick keep their pace while the scan cycle keeps its order.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "controller/adapter/i2c.h"
#include "controller/core/tform1_runtime.h"
#include "controller/core/ui_colors.h"
#include "tests/persistence/time_limit.h"
#include "tests/support/slow_chip_lines.h"
#include "tests/support/window_fixture.h"

using namespace kontavo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Receives events posted from another thread and keeps the longest wait of one.
class EventDelayProbe : public QObject {
 public:
  // Offset from QEvent::User so it keeps clear of Qt's own event types; event() hands any other
  // type to QObject::event.
  static constexpr QEvent::Type kStamp = static_cast<QEvent::Type>(QEvent::User + 7);
  struct StampEvent : QEvent {
    StampEvent() : QEvent(kStamp) {}
    // Taken at construction on the posting thread, so the wait measured on arrival includes the
    // whole time the event sat in the queue.
    Clock::time_point sent = Clock::now();
  };
  bool event(QEvent* e) override {
    if (e->type() != kStamp) return QObject::event(e);
    longest = std::max(longest, Clock::now() - static_cast<StampEvent*>(e)->sent);
    ++handled;
    // When set, tells whether a slow line call is running at the moment the event is handled; a
    // high count shows the window's thread was free while the bus worked.
    if (duringLineCall && duringLineCall()) ++handledDuringLineCall;
    return true;
  }
  std::function<bool()> duringLineCall;
  Clock::duration longest{};
  int handled = 0;
  int handledDuringLineCall = 0;
};

// Posts a stamped event to the probe every 10 ms, as input arriving for the window would.
class EventPoster {
 public:
  // stop_ is declared before thread_, so it is already false when the thread starts in the
  // initializer list and first reads it.
  explicit EventPoster(EventDelayProbe& probe)
      : thread_([this, &probe] {
          while (!stop_) {
            QCoreApplication::postEvent(&probe, new EventDelayProbe::StampEvent);
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  // Setting stop_ before the join lets the loop end after at most one more post and sleep.
  ~EventPoster() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// "13:05:58" gives 13*3600 + 5*60 + 58 = 47158; a text without exactly three colon-separated parts
// gives -1.
int SecondOfDay(const QString& hhmmss) {
  const QStringList parts = hhmmss.split(':');
  return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
}

class UsbAdapterTest : public WindowFixture {
 protected:
  // The window's port replaced by slow line calls on the chip model, as if START had opened it.
  void AttachPort(std::chrono::microseconds cost) {
    // WithChip returns what the lambda returns, hence the 0; the raised history limit keeps the
    // transaction record long enough for a whole test.
    port_ = std::make_unique<test::SlowChipLines>(cost);
    port_->WithChip([](sim::Pcf8574Model& chip) {
      chip.SetHistoryLimit(100000);
      return 0;
    });
    TForm1& form = Form();
    // Swapping the lines and setting PortOpen does by hand what START would do, and I2cIdle is run
    // on the new lines before any tick uses them.
    form.runtime().lines = port_->Ops();
    form.state().link.PortOpen = true;
    I2cIdle(form.runtime().lines);
  }
  // Polls done between event-loop passes of at most 10 ms each and returns false once the deadline
  // passes, so a hang fails an assertion instead of blocking the test.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit.count());
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // The condition never holds, so this just runs the loop for the full time.
  void RunFor(std::chrono::milliseconds time) { RunUntil([] { return false; }, time); }
  bool OffThread() { return Form().runtime().lineCost.offThread; }
  // Counts recorded writes of exactly two bytes whose second byte equals latch, such as 192 for
  // relays off and 193 once relay 1 follows K1.
  int WritesWithLatch(std::uint8_t latch) {
    return port_->WithChip([&](sim::Pcf8574Model& chip) {
      int n = 0;
      for (const sim::BusTransaction& t : chip.Transactions()) n += !t.read && t.bytes.size() == 2 && t.bytes[1] == latch;
      return n;
    });
  }

  std::unique_ptr<test::SlowChipLines> port_;
};

TEST_F(UsbAdapterTest, WindowEventsAndTheSecondTickKeepTheirPaceOnASlowPort) {
  kontavo::testing::TimeLimit limit(120s, "slow port: window events and second tick");
  constexpr auto kCost = 8ms;  // exaggerated, so that one transaction spans half a second
  AttachPort(kCost);
  TForm1& form = Form();
  // Waits until the measured line cost has moved the bus to another thread, which the tooltip then
  // reports as an average.
  ASSERT_TRUE(RunUntil([&] { return OffThread(); }, 30s)) << "the measured cost moves the bus off the thread";
  EXPECT_TRUE(form.Label13->toolTip().contains("ms on average")) << form.Label13->toolTip().toStdString();

  EventDelayProbe probe;
  probe.duringLineCall = [this] { return port_->CallUnderWay(); };
  QStringList secondLines;
  // Every Timer2 timeout records the shown time, so a skipped or repeated second shows up in the
  // list.
  QObject::connect(form.Timer2, &QTimer::timeout, &probe, [&] { secondLines << form.Label11->text(); });
  const std::uint64_t transactionsBefore =
      port_->WithChip([](sim::Pcf8574Model& chip) { return chip.TransactionCount(); });
  {
    // The poster is destroyed, and its thread joined, before counting; processEvents afterwards
    // drains stamps still queued.
    EventPoster poster(probe);
    RunFor(3500ms);
  }
  QCoreApplication::processEvents();
  const std::uint64_t transactions =
      port_->WithChip([](sim::Pcf8574Model& chip) { return chip.TransactionCount(); }) - transactionsBefore;

  EXPECT_GE(transactions, 3u) << "the scan cycle went on";
  EXPECT_NE(port_->CallerThread(), std::this_thread::get_id());
  ASSERT_GT(probe.handled, 10);
  // Inside the scan tick a transaction would hold the window's thread for 64 to 81 line calls,
  // and no event could be handled while a line call is under way.
  EXPECT_GT(probe.handledDuringLineCall, probe.handled / 2);
  // The longest wait must stay below 64 line calls, the least a transaction would hold the
  // window's thread if it ran inside the scan tick.
  EXPECT_LT(probe.longest, 64 * kCost)
      << std::chrono::duration_cast<std::chrono::milliseconds>(probe.longest).count() << " ms";

  ASSERT_GE(secondLines.size(), 3) << secondLines.join(' ').toStdString();
  std::vector<int> seconds;
  // Equal neighbouring lines are folded into one, then each step must be exactly one second; the
  // +86400 makes midnight work, as (0 - 86399 + 86400) % 86400 = 1.
  for (const QString& line : secondLines)
    if (seconds.empty() || SecondOfDay(line) != seconds.back()) seconds.push_back(SecondOfDay(line));
  for (std::size_t i = 1; i < seconds.size(); ++i)
    EXPECT_EQ((seconds[i] - seconds[i - 1] + 86400) % 86400, 1) << "no second skipped: " << secondLines.join(' ').toStdString();
}

TEST_F(UsbAdapterTest, ScanOrderHoldsWithTheBusOffTheThread) {
  kontavo::testing::TimeLimit limit(120s, "slow port: scan order");
  AttachPort(1500us);
  TForm1& form = Form();
  // Channel 0 in IfK1 mode lets relay 1 follow input K1.
  ModeOf(form.state().channels, 0) = mode::IfK1;
  ASSERT_TRUE(RunUntil([&] { return OffThread(); }, 30s));
  // Waits for a write with latch 192 and at least 8 stable reads, so the filter has settled on
  // open inputs before K1 changes.
  ASSERT_TRUE(RunUntil([&] { return WritesWithLatch(192) >= 1 && form.state().filter.StableReadCounter >= 8; }, 30s));
  EXPECT_EQ(form.state().status & 0xC0, 0xC0) << "both inputs read open";

  port_->WithChip([](sim::Pcf8574Model& chip) {
    // Clearing the records first makes the list read below start at the change of K1.
    chip.ClearRecords();
    chip.SetK1Closed(true);
    return 0;
  });
  ASSERT_TRUE(RunUntil([&] { return WritesWithLatch(193) >= 1; }, 60s)) << "relay 1 follows K1";
  const auto transactions = port_->WithChip([](sim::Pcf8574Model& chip) { return chip.Transactions(); });
  int closedReads = 0;
  // Walks the record up to the first write carrying 193, counting reads with bit 0x80 clear as K1
  // closed; exactly 8 such reads must come before it.
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const sim::BusTransaction& t = transactions[i];
    if (i > 0) EXPECT_NE(t.read, transactions[i - 1].read) << "phases alternate, at " << i;
    if (!t.read && t.bytes.size() == 2 && t.bytes[1] == 193) break;
    if (t.read && t.bytes.size() == 2 && (t.bytes[1] & 0x80) == 0) ++closedReads;
  }
  EXPECT_EQ(closedReads, 8) << "the eighth equal read is accepted and the next write carries the relay";
  EXPECT_TRUE(form.state().filter.K1Closed);
  ASSERT_TRUE(RunUntil([&] { return form.Label1->palette().color(QPalette::Window) == ui::kLime; }, 10s));
  EXPECT_EQ(form.Label7->palette().color(QPalette::Window), ui::kLime);
  EXPECT_EQ(form.state().status & 0x80, 0) << "the raw K1 bit reached the status byte";
}

TEST_F(UsbAdapterTest, StopWaitsForTheRunningTransactionAndThenLeavesTheLinesAlone) {
  kontavo::testing::TimeLimit limit(120s, "slow port: STOP while a transaction runs");
  AttachPort(3ms);
  TForm1& form = Form();
  ASSERT_TRUE(RunUntil([&] { return OffThread(); }, 30s));
  ASSERT_TRUE(RunUntil([&] { return form.runtime().pendingStarted; }, 5s));
  // The clicks come while a transaction has started off the thread; the checks right after show it
  // was finished and the port closed by the time they return.
  form.Button3Click();
  form.Button8Click();
  EXPECT_FALSE(form.runtime().pendingStarted);
  EXPECT_FALSE(form.state().link.PortOpen);
  const std::uint64_t transactions = port_->WithChip([](sim::Pcf8574Model& chip) { return chip.TransactionCount(); });
  // Running the loop for 300 ms more must add no transaction to the chip's count.
  RunFor(300ms);
  EXPECT_EQ(port_->WithChip([](sim::Pcf8574Model& chip) { return chip.TransactionCount(); }), transactions)
      << "nothing reaches the lines after STOP";
  EXPECT_EQ(form.Label9->text(), "COM 1   Close");
}

TEST_F(UsbAdapterTest, CloseDuringATransactionFinishesItAndWritesTheFiles) {
  kontavo::testing::TimeLimit limit(120s, "slow port: close while a transaction runs");
  AttachPort(3ms);
  TForm1& form = Form();
  ASSERT_TRUE(RunUntil([&] { return OffThread(); }, 30s));
  ASSERT_TRUE(RunUntil([&] { return form.runtime().pendingStarted; }, 5s));
  // Closing with a transaction pending must finish it and still write konf.ini and kontavo.dat
  // before returning.
  form.FormClose();
  EXPECT_FALSE(form.runtime().pendingStarted);
  EXPECT_TRUE(QFile::exists(Path("konf.ini")));
  EXPECT_TRUE(QFile::exists(Path("kontavo.dat")));
  form_.reset();  // the window goes while its worker is idle
}

TEST_F(UsbAdapterTest, AFastPortKeepsTheBusInTheScanTick) {
  AttachPort(0us);
  TForm1& form = Form();
  // With zero cost the bus stays on the test's thread, so twelve direct scan ticks each end their
  // transaction and give at least six writes with latch 192.
  for (int tick = 0; tick < 12; ++tick) form.Timer1Timer();
  EXPECT_FALSE(OffThread());
  EXPECT_FALSE(form.runtime().pendingStarted) << "each tick ends with its transaction";
  EXPECT_EQ(port_->CallerThread(), std::this_thread::get_id());
  EXPECT_GE(WritesWithLatch(192), 6);
}

}  // namespace
