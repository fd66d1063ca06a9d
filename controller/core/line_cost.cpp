/*
 * Keeps a running average of microseconds per line call across bus transactions and derives two
 * decisions from it. The first is whether transactions run off the interface thread, with
 * hysteresis. The second is whether the new value is worth reporting. ResetLineCost starts over,
 * and AddLineCost takes one transaction at a time.
 */
#include "controller/core/line_cost.h"

namespace kontavo {

void ResetLineCost(LineCostAverage& a) { a = LineCostAverage{}; }

LineCostChange AddLineCost(LineCostAverage& a, std::uint64_t calls, std::chrono::steady_clock::duration spent) {
  LineCostChange change;
  if (calls == 0) return change;
  const double sample = std::chrono::duration<double, std::micro>(spent).count() / static_cast<double>(calls);
  // The first transaction sets the average outright; each later one moves it a quarter of the way,
  // e.g. average 40 and sample 80 give 50.
  a.microseconds = a.transactions == 0 ? sample : a.microseconds + kLineCostWeight * (sample - a.microseconds);
  ++a.transactions;
  if (a.transactions < kLineCostSettling) return change;

  // Hysteresis: a port goes off-thread at 50 us and returns only below 20 us, so an average of 30
  // keeps whichever side it is on.
  const bool offThread = a.offThread ? a.microseconds >= kOnThreadBelowMicroseconds
                                     : a.microseconds >= kOffThreadAboveMicroseconds;
  change.switched = offThread != a.offThread;
  a.offThread = offThread;
  const double last = a.reportedMicroseconds;
  const double now = a.microseconds;
  // Both a ratio and an absolute gap are required: last 4 and now 8 is a factor of 2 but only 4
  // us, so it stays quiet.
  const bool notable = (now >= last * kNotableCostFactor || now * kNotableCostFactor <= last) &&
                       (now - last >= kNotableCostMicroseconds || last - now >= kNotableCostMicroseconds);
  // reportedMicroseconds stays negative until the first report, which is forced here once settling
  // is over.
  change.first = last < 0;
  change.report = change.switched || change.first || notable;
  if (change.report) a.reportedMicroseconds = a.microseconds;
  return change;
}

}  // namespace kontavo
