#pragma once
// Random on/off switching of relays in mode 9 inside up to three daily windows.

#include <cstdint>
#include <random>
#include <string>

#include "controller/core/seams.h"
#include "controller/core/state.h"

namespace kontavo {

// Whether the second `now` lies inside the window `start`..`end` (all "hh:mm:ss" texts).
// start < end: after start and up to and including end.
// start > end (runs past midnight): after start, or up to and including end.
// start == end: the whole day; the end second is the window's last second of the day.
bool InsideRandomWindow(const std::string& now, const std::string& start, const std::string& end);

// Seeds `random` with `seed` (the milliseconds elapsed in the current day), then runs the
// windows of every relay in mode 9 and lowers s.clock.MinuteFlag. Reads no clock itself.
// With max minutes above INT32_MAX / 3 the first draw's bound is clamped to INT32_MAX, and
// countdowns saturate at the int32 limits instead of overflowing.
void ApplyRandomWindows(ControllerState& s, RandomSource& random, std::uint32_t seed);

// Milliseconds elapsed in the day of a local time, the seed of ApplyRandomWindows.
std::uint32_t MillisecondsOfDay(const LocalTime& t);

// The generator the controller uses: a Mersenne Twister with uniform draws.
class MersenneRandomSource final : public RandomSource {
 public:
  void Seed(std::uint32_t seed) override;
  // 0 .. n-1; n below 1 is treated as 1.
  std::int32_t Draw(std::int32_t n) override;

 private:
  std::mt19937 engine_;
};

}  // namespace kontavo
