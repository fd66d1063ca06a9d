// Usage: tick_alignment_bench [seconds=600] [aligned|plain|coarse]
// aligned: the single-shot timer re-armed by NextTickDelayMs, as the main window runs it.
// plain:   a repeating 1000 ms precise timer, for comparison.
// coarse:  a repeating 1000 ms timer of Qt's default (coarse) type, for comparison.
// Reports skipped and repeated wall-clock seconds and the tick's offset within its second.

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "controller/core/second_tick.h"
#include "controller/modes/random_windows.h"

using namespace kontavo;

namespace {

struct Record {
  std::vector<std::int64_t> tickSeconds;
  std::vector<int> offsets;
  long refusedWakeups = 0;
};

void Busy(ControllerState& s) {
  // Every kind of pass has work to do.
  for (int r = 0; r < kRelayCount; ++r) ModeOf(s.channels, r) = r % 2 == 0 ? mode::Timer : mode::Random;
  ModeOf(s.channels, 5) = mode::ClockPulse;
  for (int r = 0; r < kRelayCount; ++r)
    for (int w = 0; w < kWindowCount; ++w) {
      s.channels.RandomIntTable[1][r][w] = 10;
      s.channels.RandomTimeTable[0][r][w] = 0.0;
      s.channels.RandomTimeTable[1][r][w] = 0.0;
    }
  for (int r = 0; r < kRelayCount; ++r)
    for (int p = 0; p < kProgramCount; ++p) s.channels.ChannelIntTable[2][r][p] = 10;
}

void Report(const char* how, int seconds, Record& rec) {
  std::map<std::int64_t, int> perSecond;
  for (std::int64_t s : rec.tickSeconds) ++perSecond[s];
  long repeated = 0;
  for (auto& [sec, n] : perSecond) repeated += n - 1;
  long skipped = 0;
  if (!perSecond.empty()) {
    const std::int64_t first = perSecond.begin()->first;
    const std::int64_t last = perSecond.rbegin()->first;
    skipped = static_cast<long>(last - first + 1) - static_cast<long>(perSecond.size());
  }
  // The start-up tick runs as soon as the timer first fires, wherever in its second that is.
  std::vector<int> off(rec.offsets.size() > 1 ? rec.offsets.begin() + 1 : rec.offsets.end(), rec.offsets.end());
  std::sort(off.begin(), off.end());
  auto at = [&](double q) { return off.empty() ? -1 : off[static_cast<size_t>(q * (off.size() - 1))]; };
  std::printf("mode %s, %d s requested\n", how, seconds);
  std::printf("ticks %zu, distinct seconds %zu, skipped seconds %ld, repeated seconds %ld, refused early wake-ups %ld\n",
              rec.tickSeconds.size(), perSecond.size(), skipped, repeated, rec.refusedWakeups);
  std::printf("offset within the second after the start-up tick (ms): min %d, median %d, p99 %d, max %d\n", at(0.0), at(0.5), at(0.99),
              at(1.0));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const std::string how = argc > 2 ? argv[2] : "aligned";
  const bool plain = how == "plain" || how == "coarse";

  ControllerState state;
  ResetAfterProgramStart(state);
  Busy(state);
  MersenneRandomSource random;
  Record rec;
  TickAlignment alignment;

  auto runTick = [&](const LocalTime& now) {
    const std::int64_t ms = LocalMilliseconds(now);
    rec.tickSeconds.push_back(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    rec.offsets.push_back(now.millisecond);
    SecondTick(state, now, random);
  };

  QTimer timer;
  timer.setTimerType(how == "coarse" ? Qt::CoarseTimer : Qt::PreciseTimer);
  if (plain) {
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] { runTick(SystemClock().Now()); });
  } else {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const LocalTime now = SystemClock().Now();
      if (BeginAlignedTick(alignment, LocalMilliseconds(now))) {
        runTick(now);
      } else {
        ++rec.refusedWakeups;
      }
      timer.start(NextTickDelayMs(alignment, LocalMilliseconds(SystemClock().Now())));
    });
  }
  timer.start(plain ? 1000 : NextTickDelayMs(alignment, LocalMilliseconds(SystemClock().Now())));
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  Report(how.c_str(), seconds, rec);
  return 0;
}
