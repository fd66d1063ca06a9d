#pragma once
// Serves the chip model to one controller at a time over a local (Unix-domain) socket, one
// request per line operation. The server runs its own thread so that the bus timing does not
// depend on the board window's events; the model is reached only under the server's lock.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "simulator/pcf8574_model.h"

namespace kontavo::sim {

class BoardServer {
 public:
  explicit BoardServer(std::string socketPath, TimeSource now = SteadyTime());
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  // Binds and listens (a stale socket file at the path is replaced), then serves on its thread.
  bool Start(std::string* error = nullptr);
  // Ends the connection and the thread and removes the socket file.
  void Stop();
  // Drops the connected controller, as when the board's cable is pulled.
  void DisconnectController();

  const std::string& SocketPath() const { return path_; }
  bool ControllerConnected() const { return clientFd_.load() >= 0; }

  template <class F>
  auto WithModel(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(model_);
  }

 private:
  void Serve();
  bool Answer(int fd, std::string& input);
  void DropClient();

  std::string path_;
  std::mutex mutex_;
  Pcf8574Model model_;
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::atomic<int> clientFd_{-1};
  std::atomic<bool> dropRequested_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kontavo::sim
