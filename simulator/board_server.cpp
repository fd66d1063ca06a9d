/*
 * One controller at a time is served on a Unix-domain stream socket, and each newline-terminated
 * request becomes an operation on the chip model, answered with one line. A single serving thread
 * polls a wake pipe, the listening socket and the client socket. Stop and DisconnectController set
 * an atomic flag and write a byte into the pipe so that the blocked poll returns. The model is
 * touched only under mutex_, which callers of WithModel on other threads share. Stop does nothing
 * until Start has succeeded, and it removes the socket file.
 */
#include "simulator/board_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "controller/adapter/board_wire.h"

namespace kontavo::sim {

namespace {

// Sends until every byte is out, retrying after a signal interruption; any other error or a zero
// return gives up silently. MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE.
void SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

BoardServer::BoardServer(std::string socketPath, TimeSource now) : path_(std::move(socketPath)), model_(std::move(now)) {}

BoardServer::~BoardServer() { Stop(); }

bool BoardServer::Start(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero, so a path exactly as long as the field
  // is refused too; setting errno gives fail a reason to report.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return fail("socket path " + path_);
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  struct stat st {};
  // Only an existing socket file is removed; any other kind of file at the path stays, and bind
  // then fails.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path_.c_str());

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("bind " + path_);
  if (::listen(listenFd_, 4) != 0) return fail("listen");
  int wake[2];
  // The pipe is non-blocking so that Serve can drain it until empty and the writers never wait.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  stopping_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void BoardServer::Stop() {
  // Returns at once when the server was never started or was already stopped, so the destructor
  // may call Stop after an explicit Stop.
  if (!thread_.joinable()) return;
  stopping_ = true;
  const char byte = 's';
  (void)!::write(wakeWrite_, &byte, 1);
  thread_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
  ::close(listenFd_);
  wakeRead_ = wakeWrite_ = listenFd_ = -1;
  ::unlink(path_.c_str());
}

void BoardServer::DisconnectController() {
  // The drop itself happens on the serving thread at the top of its loop; the byte only wakes
  // poll. Set before Start, the flag waits and takes effect on the first loop.
  dropRequested_ = true;
  if (wakeWrite_ >= 0) {
    const char byte = 'd';
    (void)!::write(wakeWrite_, &byte, 1);
  }
}

void BoardServer::DropClient() {
  const int fd = clientFd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  // A tty closing drops DTR and RTS; no bus condition is seen.
  std::lock_guard<std::mutex> lock(mutex_);
  // Resetting the lines ends any open transaction and leaves SCL and SDA low for the next
  // controller.
  model_.ResetMasterLines(false, false);
}

// Each complete line is answered in order and removed from input, while a partial line waits for
// the next recv. The line commands answer kYes, a read answers kYes or kNo by the bus SDA level,
// and anything else answers kError. All answers go out in one send, and false means more than 1024
// bytes are pending without a line end.
bool BoardServer::Answer(int fd, std::string& input) {
  std::string out;
  std::size_t end;
  while ((end = input.find('\n')) != std::string::npos) {
    const std::string request = input.substr(0, end);
    input.erase(0, end + 1);
    const char* answer = board_wire::kYes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (request == board_wire::kDtrOn) model_.DriveSda(true);
      else if (request == board_wire::kDtrOff) model_.DriveSda(false);
      else if (request == board_wire::kRtsOn) model_.DriveScl(true);
      else if (request == board_wire::kRtsOff) model_.DriveScl(false);
      else if (request == board_wire::kReadCts) answer = model_.ReadSda() ? board_wire::kYes : board_wire::kNo;
      else answer = board_wire::kError;
    }
    out += answer;
    out += '\n';
  }
  if (input.size() > 1024) return false;  // no line end in sight: not a controller
  if (!out.empty()) SendAll(fd, out);
  return true;
}

void BoardServer::Serve() {
  std::string input;
  while (!stopping_) {
    if (dropRequested_.exchange(false)) {
      DropClient();
      input.clear();
    }
    // The client slot is read once per pass; with no client, poll watches only the pipe and the
    // listener.
    pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {clientFd_.load(), POLLIN, 0}};
    const nfds_t count = fds[2].fd >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // After a wake the loop starts over so that the stop and drop flags are checked first; poll
    // reports events on the other descriptors again next time.
    if (fds[0].revents) {
      char drain[16];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
      continue;
    }
    if (count == 3 && fds[2].revents) {
      char buffer[512];
      const ssize_t n = ::recv(fds[2].fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        input.append(buffer, static_cast<std::size_t>(n));
        if (!Answer(fds[2].fd, input)) {
          DropClient();
          input.clear();
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        DropClient();
        input.clear();
      }
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // A second controller receives the busy line and is closed at once, leaving the first
      // undisturbed.
      if (clientFd_.load() >= 0) {
        SendAll(fd, std::string(board_wire::kBoardBusy) + "\n");
        ::close(fd);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new controller starts from both lines low and with no leftover request text.
        model_.ResetMasterLines(false, false);
      }
      input.clear();
      clientFd_ = fd;
      SendAll(fd, std::string(board_wire::kBoardReady) + "\n");
    }
  }
  // On leaving, the client is closed and the model's lines are reset.
  DropClient();
}

}  // namespace kontavo::sim
