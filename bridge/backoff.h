#pragma once
// Retry delays for a lost connection: doubling from `first` up to `cap`, back to `first` once
// the connection works again.

#include <algorithm>
#include <chrono>

namespace kontavo::bridge {

class Backoff {
 public:
  using ms = std::chrono::milliseconds;
  explicit Backoff(ms first = ms(1000), ms cap = ms(30000)) : first_(first), cap_(cap), next_(first) {}
  ms Next() {
    const ms now = next_;
    next_ = std::min(cap_, next_ * 2);
    return now;
  }
  void Reset() { next_ = first_; }

 private:
  ms first_, cap_, next_;
};

// One log line when an outage starts and one when it ends, however many attempts lie between.
class Outage {
 public:
  // True exactly when this failure starts a new outage.
  bool Failed() {
    ++attempts_;
    const bool first = !down_;
    down_ = true;
    return first;
  }
  // The number of failed attempts of the outage that just ended, 0 when there was none.
  int Recovered() {
    const int n = down_ ? attempts_ : 0;
    down_ = false;
    attempts_ = 0;
    return n;
  }
  bool Down() const { return down_; }

 private:
  bool down_ = false;
  int attempts_ = 0;
};

}  // namespace kontavo::bridge
