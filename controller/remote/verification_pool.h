#pragma once
// Password checks off the user-interface thread: a few worker threads take checks from a
// bounded queue and hand each verdict to a delivery function (on the worker's thread; the
// server posts it back to its own thread).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/persistence/password.h"

namespace kontavo {

struct VerificationJob {
  std::uint64_t connection = 0;
  std::string address;
  RemotePassword password;  // a copy: a password set meanwhile holds for later logins only
  std::string candidate;    // wiped once checked
};

struct Verdict {
  std::uint64_t connection = 0;
  std::string address;
  bool passwordMatches = false;
};

class VerificationPool {
 public:
  static constexpr int kWorkers = 2;
  static constexpr std::size_t kQueueCapacity = 64;
  static constexpr int kWorkerNice = 10;  // Linux nice value of each worker thread

  explicit VerificationPool(std::function<void(Verdict)> deliver, int workers = kWorkers,
                            std::size_t capacity = kQueueCapacity);
  // Joins the workers; checks not yet started are dropped.
  ~VerificationPool();
  VerificationPool(const VerificationPool&) = delete;
  VerificationPool& operator=(const VerificationPool&) = delete;

  // False when `capacity` checks are already waiting; `job` is then left as it was.
  bool Submit(VerificationJob&& job);
  std::size_t Waiting() const;

 private:
  void Work();

  std::function<void(Verdict)> deliver_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<VerificationJob> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kontavo
