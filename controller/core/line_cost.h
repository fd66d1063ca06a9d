#pragma once
// The measured cost of one line call and what follows from it for the scan cycle. A serial
// port on the mainboard changes a line in microseconds; a USB serial adapter sends a USB request
// for each, 0.1 to 1 ms, so one bus transaction (64 to 81 line calls) can take 5 to 90 ms.

#include <chrono>
#include <cstdint>

namespace kontavo {

struct LineCostAverage {
  // Running average over transactions, in microseconds per line call; each transaction
  // weighs kLineCostWeight of the average.
  double microseconds = 0;
  int transactions = 0;  // measured since the port was opened
  // Where the bus transactions run: false on the interface thread inside the scan tick (a
  // fast port), true beside it, the result taken by the tick after (a slow port).
  bool offThread = false;
  double reportedMicroseconds = -1;  // the value last shown and logged; negative: none yet
};

inline constexpr double kLineCostWeight = 0.25;
// Transactions measured before the average decides anything.
inline constexpr int kLineCostSettling = 2;
// At 50 us per call a read transaction holds the thread for 4 ms, a fifth of the 20 ms tick:
// from there on the transactions leave the interface thread. They come back below 20 us.
inline constexpr double kOffThreadAboveMicroseconds = 50;
inline constexpr double kOnThreadBelowMicroseconds = 20;
// A new value is shown and logged once it differs from the last one by this factor and by
// this many microseconds (so that the jitter of a fast port stays quiet).
inline constexpr double kNotableCostFactor = 1.5;
inline constexpr double kNotableCostMicroseconds = 10;

struct LineCostChange {
  bool report = false;   // the average changed notably (or is known for the first time)
  bool switched = false; // offThread changed
  bool first = false;    // the first value since the port was opened
};

// Starts a new measurement, as after opening a port; transactions run on the thread again.
void ResetLineCost(LineCostAverage& a);

// Takes one transaction's line calls into the average. Integer and floating-point work only.
LineCostChange AddLineCost(LineCostAverage& a, std::uint64_t calls, std::chrono::steady_clock::duration spent);

}  // namespace kontavo
