/*
 * Runs jobs on one thread that sleeps on a condition variable: Start hands over a job and sets
 * busy_; Run takes it, runs it, clears busy_, wakes waiters and then calls finished_.
 */
#include "controller/core/bus_worker.h"

#include <utility>

namespace kontavo {

BusWorker::BusWorker(std::function<void()> finished) : finished_(std::move(finished)), thread_([this] { Run(); }) {}

BusWorker::~BusWorker() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A started job is finished before the thread is asked to quit, never dropped.
    wake_.wait(lock, [this] { return !busy_; });
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BusWorker::Start(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  wake_.notify_all();
}

bool BusWorker::Idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !busy_;
}

void BusWorker::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return !busy_; });
}

void BusWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || job_; });
    if (quit_) return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    // The job and finished_ run without the mutex, so Idle and Wait stay callable meanwhile.
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    wake_.notify_all();
    if (finished_) {
      lock.unlock();
      finished_();
      lock.lock();
    }
  }
}

}  // namespace kontavo
