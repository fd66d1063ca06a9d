#pragma once
// The three places where the controller's logic meets the outside world. Tests replace each.

#include <chrono>
#include <cstdint>

namespace kontavo {

// The serial control lines as the I2C bus sees them, a table of line operations in the
// manner of a bit-banging I2C adapter: the bus code calls these and never knows what is
// behind them (a tty, the simulated board's socket, the chip model in a test).
struct LineOps {
  void* data = nullptr;
  bool (*setDtr)(void* data, bool level) = nullptr;  // SDA as driven by the PC
  bool (*setRts)(void* data, bool level) = nullptr;  // SCL
  bool (*getCts)(void* data) = nullptr;              // SDA as seen by the PC

  // What the bus code last drove on the wires and when, so that its delays wait only as long
  // as the chip's timing minimums still require.
  struct BusTiming {
    bool sclHigh = false;
    bool sdaHigh = false;
    std::chrono::steady_clock::time_point sclEdge{};
    std::chrono::steady_clock::time_point sdaEdge{};
  } timing;

  // Line calls the bus code made and the time spent inside them: what a USB serial adapter's
  // control transfers cost shows here.
  struct CallCost {
    std::uint64_t calls = 0;
    std::chrono::steady_clock::duration spent{};
  } cost;
};

// Local civil time as the one-second tick reads it.
struct LocalTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int weekday = 0;  // 0 = Sunday .. 6 = Saturday
};

// The wall clock. Only the one-second tick (and the random generator's seed) reads it.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime Now() = 0;
};

// The system's local time.
WallClock& SystemClock();

// The pseudo-random generator of the random windows.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Seed(std::uint32_t seed) = 0;
  // A whole number drawn uniformly from 0 to n - 1, n >= 1.
  virtual std::int32_t Draw(std::int32_t n) = 0;
};

}  // namespace kontavo
