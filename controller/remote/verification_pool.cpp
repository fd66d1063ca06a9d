/*
 * Password checks run on a fixed set of worker threads that are fed from a bounded queue under one
 * mutex and condition variable. Submit refuses a job once the queue is full. Each worker sleeps
 * until a job arrives or shutdown begins, checks the candidate outside the lock, wipes it, and
 * calls the delivery function on its own thread. Destruction sets the stop flag, wipes and drops
 * the waiting jobs, wakes every worker and joins it.
 */
#include "controller/remote/verification_pool.h"

#include <sodium.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kontavo {

VerificationPool::VerificationPool(std::function<void(Verdict)> deliver, int workers, std::size_t capacity)
    : deliver_(std::move(deliver)), capacity_(capacity) {
  PasswordHashingAvailable();  // libsodium is initialised before any worker uses it
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

VerificationPool::~VerificationPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Waiting candidates never reach a worker, so they are wiped here before being dropped.
    for (VerificationJob& job : queue_) sodium_memzero(job.candidate.data(), job.candidate.size());
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool VerificationPool::Submit(VerificationJob&& job) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::size_t VerificationPool::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void VerificationPool::Work() {
  // Below the interface thread: on two cores, two checks must not starve the scan cycle.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
  for (;;) {
    VerificationJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker returns even when jobs remain, because the destructor clears the queue under the
      // same lock.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Verdict verdict{job.connection, std::move(job.address), job.password.Verify(job.candidate)};
    sodium_memzero(job.candidate.data(), job.candidate.size());
    deliver_(std::move(verdict));
  }
}

}  // namespace kontavo
