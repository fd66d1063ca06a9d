#pragma once
// One thread that runs the scan cycle's bus transactions when the port is too slow for the
// interface thread. It runs one job at a time; the caller owns whatever the job touches until
// Finished() or Wait() says the job is over.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kontavo {

class BusWorker {
 public:
  // `finished` is called on the worker thread after each job; it must only hand the news on
  // (for example post an event to the interface thread).
  explicit BusWorker(std::function<void()> finished = {});
  ~BusWorker();  // waits for a running job, then ends the thread
  BusWorker(const BusWorker&) = delete;
  BusWorker& operator=(const BusWorker&) = delete;

  // Runs `job` on the worker thread. Only while Idle().
  void Start(std::function<void()> job);
  // No job started, or the started job has finished.
  bool Idle();
  // Until the started job (if any) has finished.
  void Wait();

 private:
  void Run();

  std::function<void()> finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

}  // namespace kontavo
