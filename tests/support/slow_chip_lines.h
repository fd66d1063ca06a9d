#pragma once
// The chip model behind line calls that each cost a fixed time, as the control transfers of a
// USB serial adapter do. The calls may come from any thread; the chip is reached under a lock,
// so that a test may close an input while a transaction runs.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "controller/core/seams.h"
#include "simulator/pcf8574_model.h"

namespace kontavo::test {

class SlowChipLines {
 public:
  explicit SlowChipLines(std::chrono::microseconds cost) : cost_(cost) {}

  LineOps Ops() {
    LineOps ops;
    ops.data = this;
    ops.setDtr = [](void* d, bool level) { return static_cast<SlowChipLines*>(d)->Call([&](LineOps& l) { return l.setDtr(l.data, level); }); };
    ops.setRts = [](void* d, bool level) { return static_cast<SlowChipLines*>(d)->Call([&](LineOps& l) { return l.setRts(l.data, level); }); };
    ops.getCts = [](void* d) { return static_cast<SlowChipLines*>(d)->Call([](LineOps& l) { return l.getCts(l.data); }); };
    return ops;
  }

  template <typename F>
  auto WithChip(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(chip_);
  }
  void SetCost(std::chrono::microseconds cost) { cost_.store(cost); }
  // A line call is under way (between its start and its return).
  bool CallUnderWay() const { return underWay_.load(); }
  // The thread of the latest line call.
  std::thread::id CallerThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return caller_;
  }

 private:
  bool Call(const std::function<bool(LineOps&)>& op) {
    underWay_ = true;
    std::this_thread::sleep_for(cost_.load());
    std::lock_guard<std::mutex> lock(mutex_);
    caller_ = std::this_thread::get_id();
    const bool result = op(inner_);
    underWay_ = false;
    return result;
  }

  std::atomic<std::chrono::microseconds> cost_;
  std::atomic<bool> underWay_{false};
  std::mutex mutex_;
  sim::Pcf8574Model chip_;
  LineOps inner_ = chip_.Lines();
  std::thread::id caller_;
};

}  // namespace kontavo::test
