#pragma once
// Ends the test program when a block runs longer than its limit, so that a hang or a
// runaway allocation fails the suite instead of stalling it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kontavo::testing {

class TimeLimit {
 public:
  TimeLimit(std::chrono::seconds limit, const char* what)
      : watcher_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "time limit of %lld s exceeded: %s\n", static_cast<long long>(limit.count()), what);
            std::_Exit(124);
          }
        }) {}
  ~TimeLimit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;  // last, so that it starts after the fields it uses
};

}  // namespace kontavo::testing
