// Usage: usb_scan_bench [microseconds per line call=1000] [after|before] [input changes=4]
// Runs the real main window (offscreen) with its port replaced by the chip model behind line
// calls that each cost the given time, as a USB serial adapter's control transfers do.
// after:  the window as built (a slow port's transactions run beside the interface thread).
// before: every transaction inside its scan tick, as before that change.
// Reports the period of the write phases, the delay from an input change on the chip to its
// acceptance by the filter, the delay of events posted to the window's thread, and skipped
// seconds of the one-second tick.

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/adapter/i2c.h"
#include "controller/core/tform1.h"
#include "controller/core/tform1_runtime.h"
#include "simulator/pcf8574_model.h"

using namespace kontavo;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The chip model behind slow line calls; notes when each write transaction ends.
class SlowPort {
 public:
  // Call reads only the newest entry of the chip's transactions.
  explicit SlowPort(std::chrono::microseconds cost) : cost_(cost) { chip_.SetHistoryLimit(16); }
  // Each of the three line calls is routed through Call with an op number: 0 for DTR, 1 for RTS, 2
  // for reading CTS. ops.data points at this object, so the port must outlive the form that uses
  // it.
  LineOps Ops() {
    LineOps ops;
    ops.data = this;
    ops.setDtr = [](void* d, bool level) { return static_cast<SlowPort*>(d)->Call(0, level); };
    ops.setRts = [](void* d, bool level) { return static_cast<SlowPort*>(d)->Call(1, level); };
    ops.getCts = [](void* d) { return static_cast<SlowPort*>(d)->Call(2, false); };
    return ops;
  }
  void SetK1Closed(bool closed) {
    std::lock_guard<std::mutex> lock(mutex_);
    chip_.SetK1Closed(closed);
  }
  std::vector<Clock::time_point> WriteEnds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeEnds_;
  }

 private:
  // The full cost is slept before the lock is taken, so callers on two threads overlap their waits
  // but reach the chip one at a time; the loop repeats because sleep_for may return early.
  bool Call(int op, bool level) {
    const auto until = Clock::now() + cost_;
    while (Clock::now() < until) std::this_thread::sleep_for(until - Clock::now());
    std::lock_guard<std::mutex> lock(mutex_);
    bool result = true;
    if (op == 0) result = inner_.setDtr(inner_.data, level);
    if (op == 1) result = inner_.setRts(inner_.data, level);
    if (op == 2) result = inner_.getCts(inner_.data);
    // A changed count means a transaction ended during this call; if the newest one is a write,
    // the time is noted as a write end.
    if (chip_.TransactionCount() != seen_) {
      seen_ = chip_.TransactionCount();
      if (!chip_.Transactions().empty() && !chip_.Transactions().back().read) writeEnds_.push_back(Clock::now());
    }
    return result;
  }

  std::chrono::microseconds cost_;
  std::mutex mutex_;
  sim::Pcf8574Model chip_;
  // chip_ is declared before this member, so it is already constructed when its lines are copied
  // here.
  LineOps inner_ = chip_.Lines();
  std::uint64_t seen_ = 0;
  std::vector<Clock::time_point> writeEnds_;
};

// Measures how long events posted from another thread wait before the window's thread handles
// them; other event types go to QObject::event unchanged.
class DelayProbe : public QObject {
 public:
  static constexpr QEvent::Type kStamp = static_cast<QEvent::Type>(QEvent::User + 9);
  struct StampEvent : QEvent {
    StampEvent() : QEvent(kStamp) {}
    // Set at construction, just before postEvent, so the delay includes the time spent in the
    // queue.
    Clock::time_point sent = Clock::now();
  };
  bool event(QEvent* e) override {
    if (e->type() != kStamp) return QObject::event(e);
    delays.push_back(Ms(Clock::now() - static_cast<StampEvent*>(e)->sent));
    return true;
  }
  std::vector<double> delays;
};

// Here p is a fraction, not a percent: 0.5 gives the median, and 1.0 gives the maximum through the
// min.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, so the offscreen platform and the logging rules apply from
  // the start.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "kontavo.*=false");
  const int costUs = argc > 1 ? std::atoi(argv[1]) : 1000;
  // Any second argument other than "before", or none, selects after.
  const bool after = !(argc > 2 && std::string(argv[2]) == "before");
  const int changes = argc > 3 ? std::atoi(argv[3]) : 4;
  QApplication app(argc, argv);

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  for (int n = 1; n <= 8; ++n) QFile::link(dir.filePath("nowhere"), dir.filePath(QStringLiteral("com%1").arg(n)));

  SlowPort port{std::chrono::microseconds(costUs)};
  auto form = std::make_unique<TForm1>();
  form->runtime().ScanMayLeaveThread = after;
  form->runtime().lines = port.Ops();
  form->state().link.PortOpen = true;
  I2cIdle(form->runtime().lines);

  DelayProbe probe;
  std::atomic<bool> stop{false};
  // Posts a stamped event every 5 ms for the whole run; the delays collected in the first 2 s are
  // cleared when the input changes begin.
  std::thread poster([&] {
    while (!stop) {
      QCoreApplication::postEvent(&probe, new DelayProbe::StampEvent);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  QStringList seconds;
  // Each Timer2 tick records Label11's text, which is parsed later as hh:mm:ss to count skipped
  // seconds.
  QObject::connect(form->Timer2, &QTimer::timeout, &probe, [&] { seconds << form->Label11->text(); });

  // Input changes every 3 s after a 2 s start; a 1 ms timer notes when the filter took each.
  std::vector<double> acceptance;
  bool k1 = false;
  Clock::time_point changedAt{};
  bool waiting = false;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Checked every 1 ms: the first check that finds the filter's K1Closed equal to the new level
    // gives the acceptance delay, at roughly millisecond resolution.
    if (waiting && form->state().filter.K1Closed == k1) {
      acceptance.push_back(Ms(Clock::now() - changedAt));
      waiting = false;
    }
  });
  watch.start(1);
  QTimer change;
  int done = 0;
  const auto step = [&] {
    // A change still waiting when the next one comes is recorded as -1; it is left out of the mean
    // and max and reported as not accepted.
    if (waiting) acceptance.push_back(-1);
    // With changes 4, calls 0 to 3 flip the input and the fifth call quits, 3 s after the last
    // flip, so the run lasts about 2 + 4 × 3 = 14 s.
    if (done++ == changes) {
      app.quit();
      return;
    }
    k1 = !k1;
    port.SetK1Closed(k1);
    changedAt = Clock::now();
    waiting = true;
  };
  QObject::connect(&change, &QTimer::timeout, step);
  QTimer::singleShot(2000, &probe, [&] {
    probe.delays.clear();
    change.start(3000);
    step();
  });
  app.exec();
  stop = true;
  poster.join();
  // Read before FormClose and reset tear down the form and its runtime.
  const bool offThread = form->runtime().lineCost.offThread && after;
  const double measuredUs = form->runtime().lineCost.microseconds;
  form->FormClose();
  form.reset();

  std::vector<Clock::time_point> writes = port.WriteEnds();
  std::vector<double> periods;
  // The first quarter of write ends is dropped as start-up: with 100 writes, periods are taken
  // from index 25 on, giving 75.
  for (std::size_t i = std::max<std::size_t>(writes.size() / 4, 1); i < writes.size(); ++i)
    periods.push_back(Ms(writes[i] - writes[i - 1]));
  double sum = 0;
  for (double p : periods) sum += p;
  int skipped = 0;
  for (int i = 1; i < seconds.size(); ++i) {
    const QTime a = QTime::fromString(seconds[i - 1], "hh:mm:ss"), b = QTime::fromString(seconds[i], "hh:mm:ss");
    // A 3 s step between consecutive readings adds 2 skipped seconds; texts that do not parse are
    // ignored.
    if (a.isValid() && b.isValid() && a.secsTo(b) > 1) skipped += a.secsTo(b) - 1;
  }
  double accSum = 0;
  int accN = 0;
  double accMax = 0;
  for (double a : acceptance)
    if (a >= 0) {
      accSum += a;
      ++accN;
      accMax = std::max(accMax, a);
    }
  std::printf("line call %d us (measured %.0f us), %s%s\n", costUs, measuredUs, after ? "after" : "before",
              offThread ? " (transactions beside the interface thread)" : " (transactions inside the scan tick)");
  std::printf("  write period: mean %.1f ms, median %.1f ms, max %.1f ms over %zu writes\n",
              periods.empty() ? 0 : sum / static_cast<double>(periods.size()), Percentile(periods, 0.5),
              Percentile(periods, 1.0), periods.size());
  std::printf("  input acceptance: mean %.0f ms, max %.0f ms over %d changes%s\n", accN ? accSum / accN : 0, accMax, accN,
              accN == static_cast<int>(acceptance.size()) ? "" : " (some not accepted in 3 s)");
  std::printf("  window event delay: median %.2f ms, p99 %.1f ms, max %.1f ms over %zu events\n",
              Percentile(probe.delays, 0.5), Percentile(probe.delays, 0.99), Percentile(probe.delays, 1.0),
              probe.delays.size());
  std::printf("  one-second tick: %lld ticks, %d seconds skipped\n", static_cast<long long>(seconds.size()), skipped);
  return 0;
}
