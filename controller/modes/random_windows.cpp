/*
 * Drives relays in mode 9. Each call reseeds the generator, then checks every window whose maximum
 * is positive and whose time range holds the current second. In such a window the on and off
 * countdowns fall by one when the minute flag is up. The relay is set when the on countdown is 0
 * and cleared when the off countdown is 0. Once the off countdown has expired, a new pair is
 * drawn.
 */
#include "controller/modes/random_windows.h"

#include <algorithm>
#include <limits>

#include "controller/core/day_time.h"

namespace kontavo {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Arithmetic runs in int64 and is clamped back, so a countdown at INT32_MIN or a very large
// maximum saturates instead of overflowing.
std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kInt32Min, kInt32Max));
}

// On keeps falling below zero after it has fired, so the relay is set only while it is exactly 0.
// This decrement stops at INT32_MIN instead of wrapping.
std::int32_t OneLess(std::int32_t v) { return ClampToInt32(std::int64_t{v} - 1); }

// A draw bound that fits the generator's int32 argument and is at least 1.
std::int32_t DrawBound(std::int64_t n) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 1, kInt32Max)); }

}  // namespace

bool InsideRandomWindow(const std::string& now, const std::string& start, const std::string& end) {
  // Fixed-width hh:mm:ss texts compare in time order. With start 22:00:00 and end 06:00:00 the
  // second branch applies, so 23:15:00 and 05:00:00 are inside and 12:00:00 is not.
  if (start < end) return now > start && now <= end;
  return now > start || now <= end;
}

void ApplyRandomWindows(ControllerState& s, RandomSource& random, std::uint32_t seed) {
  ChannelSettings& c = s.channels;
  const std::string now = TimeText(s.clock.CurrentTime);
  random.Seed(seed);
  for (int r = 0; r < kRelayCount; ++r) {
    if (ModeOf(c, r) != mode::Random) continue;
    const auto bit = static_cast<std::uint8_t>(r);
    for (int w = 0; w < kWindowCount; ++w) {
      const std::int32_t maxMinutes = c.RandomIntTable[1][r][w];
      if (maxMinutes <= 0) continue;
      const std::string end = TimeText(c.RandomTimeTable[1][r][w]);
      if (!InsideRandomWindow(now, TimeText(c.RandomTimeTable[0][r][w]), end)) continue;
      std::int32_t& on = c.OnCountdownTable[r][w];
      std::int32_t& off = c.OffCountdownTable[r][w];
      if (s.clock.MinuteFlag) {
        on = OneLess(on);
        off = OneLess(off);
      }
      if (on == 0) SetRelay(s.status, bit);
      if (off == 0) ClearRelay(s.status, bit);
      // A new pair is drawn whenever off has run out. Example with maxMinutes 10: x from 0..29,
      // say 1, gives on 2; y from 0..9, say 0, gives off 3. The relay then goes on two minute
      // flags later and off one flag after that.
      if (off <= 0) {
        const std::int32_t x = random.Draw(DrawBound(3 * std::int64_t{maxMinutes}));
        on = x < 2 ? 2 : x;
        const std::int32_t y = random.Draw(DrawBound(maxMinutes));
        off = ClampToInt32(std::int64_t{on} + (y < 1 ? 1 : y));
      }
      // In the window's last second the relay is forced off and off becomes 0, so a fresh pair is
      // drawn on the next tick inside the window.
      if (now == end) {
        ClearRelay(s.status, bit);
        off = 0;
      }
    }
  }
  // The flag is lowered once all windows are done, so a single raised flag lowers each countdown
  // once per call.
  s.clock.MinuteFlag = false;
}

std::uint32_t MillisecondsOfDay(const LocalTime& t) {
  const std::int64_t ms =
      ((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
  // The second modulo maps a negative total into 0..kMillisecondsPerDay-1.
  return static_cast<std::uint32_t>(((ms % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay);
}

void MersenneRandomSource::Seed(std::uint32_t seed) { engine_.seed(seed); }

std::int32_t MersenneRandomSource::Draw(std::int32_t n) {
  // The upper bound of uniform_int_distribution is inclusive, and max with 1 keeps the range valid
  // for n of 0 or less.
  std::uniform_int_distribution<std::int32_t> draw(0, std::max<std::int32_t>(n, 1) - 1);
  return draw(engine_);
}

}  // namespace kontavo
