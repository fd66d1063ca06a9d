/*
 * Supplies the system wall clock behind the WallClock interface. It reads the system clock once,
 * splits that instant into local calendar fields plus milliseconds, and SystemClock hands out the
 * same function-local instance on every call.
 */
#include "controller/core/seams.h"

#include <chrono>
#include <ctime>

namespace kontavo {

namespace {

class SystemWallClock final : public WallClock {
 public:
  LocalTime Now() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same time point as the seconds; before the epoch the remainder is
    // negative, hence the correction below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalTime t;
    // std::tm counts years from 1900 and months from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    t.weekday = local.tm_wday;
    return t;
  }
};

}  // namespace

WallClock& SystemClock() {
  static SystemWallClock clock;
  return clock;
}

}  // namespace kontavo
