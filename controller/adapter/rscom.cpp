/*
 * Backs the port operations with either a real tty, driven through Qt Serial Port and
 * modem-control ioctls, or the simulated board's Unix socket, chosen by whether the resolved COM
 * device is a socket. OpenPort releases whatever is held, resolves the device and opens one of the
 * two; SetDtr, SetRts and GetCts then dispatch on BoardSocket. Board requests go through
 * BoardRequest, which sends one line, reads one answer line and marks the link lost on any failure
 * or once the transaction's waiting budget is spent. LinesOf wraps the three line calls for the
 * bus code.
 */
#include "controller/adapter/rscom.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSerialPort>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "controller/adapter/board_wire.h"

namespace kontavo {

Q_LOGGING_CATEGORY(lcAdapter, "kontavo.adapter")

namespace {

// Example: "Com3" and "COM3x" give 3; "com9", "com0" and any text shorter than four characters
// give 0, which OpenPort reports as naming no port.
int ComNumberOf(const std::string& definitionText) {
  if (definitionText.size() < 4) return 0;
  const std::string prefix = definitionText.substr(0, 3);
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(prefix[i])) != "com"[i]) return 0;
  }
  const char digit = definitionText[3];
  return digit >= '1' && digit <= '8' ? digit - '0' : 0;
}

// stat follows a link, and a path that does not exist gives false, so OpenPort then tries it as a
// tty.
bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Resets all per-connection board state too, so the next open starts with no lost flag, no
// buffered bytes and a fresh budget; PortHandle is left to the callers.
void ReleaseHeld(Rscom& port) {
  if (port.Serial) {
    port.Serial->close();
    port.Serial.reset();
  }
  if (port.BoardSocket >= 0) {
    ::close(port.BoardSocket);
    port.BoardSocket = -1;
  }
  port.BoardLost = false;
  port.BoardInput.clear();
  port.BoardRtsHigh = false;
  port.BoardBurstWaited = {};
}

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerTimeout{kBoardAnswerTimeoutMs};
constexpr std::chrono::milliseconds kBurstBudget{kBoardBurstBudgetMs};

// Waits until the board socket is ready for `events`; false once the deadline has passed.
bool WaitForBoard(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a deadline less than a millisecond away from becoming a zero poll timeout;
    // the remaining time is recomputed after every interrupted poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd, events, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left));
    if (n > 0) return true;  // also on hang-up or error, which the next call then reports
    if (n < 0 && errno != EINTR) return false;
  }
}

// Non-blocking send: a partial write is continued, a full buffer waits for POLLOUT until the
// deadline, and MSG_NOSIGNAL turns a closed board into an error return rather than SIGPIPE.
bool SendToBoard(Rscom& port, const std::string& line, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n =
        ::send(port.BoardSocket, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                 WaitForBoard(port.BoardSocket, POLLOUT, deadline))) {
      return false;
    }
  }
  return true;
}

// One answer line, complete by the deadline and shorter than any invalid one could be.
bool ReadBoardAnswer(Rscom& port, std::string& answer, Clock::time_point deadline) {
  for (;;) {
    // Bytes after the first line end stay in BoardInput and are taken as the next request's
    // answer.
    const auto end = port.BoardInput.find('\n');
    if (end != std::string::npos) {
      // A line of kBoardAnswerMaxBytes or more, or that many bytes without a line end, fails, so a
      // peer cannot grow BoardInput without bound.
      if (end >= kBoardAnswerMaxBytes) return false;
      answer.assign(port.BoardInput, 0, end);
      port.BoardInput.erase(0, end + 1);
      return true;
    }
    if (port.BoardInput.size() >= kBoardAnswerMaxBytes) return false;
    char buffer[kBoardAnswerMaxBytes];
    const ssize_t n = ::recv(port.BoardSocket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      port.BoardInput.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                 WaitForBoard(port.BoardSocket, POLLIN, deadline))) {
      return false;  // closed by the board, or no whole answer in time
    }
  }
}

// One request and its answer. After any failure the link stays lost: a late answer would
// otherwise be taken for the answer to a later request. What the requests of one bus
// transaction wait for the board together is bounded, so that a slow board costs one scan
// tick at most kBoardBurstBudgetMs and then counts as gone.
bool BoardRequest(Rscom& port, const char* request, std::string& answer) {
  // A lost link fails at once without touching the socket, until ReleaseHeld clears BoardLost at
  // the next open.
  if (port.BoardSocket < 0 || port.BoardLost) return false;
  const auto start = Clock::now();
  // Example: with 180 ms already waited in this transaction, the deadline is 20 ms away instead of
  // 250 ms; once the budget is used up, a request can only complete without waiting, and the check
  // below then marks the link lost anyway.
  const Clock::duration budgetLeft = kBurstBudget - port.BoardBurstWaited;
  const auto deadline = start + std::min<Clock::duration>(kAnswerTimeout, budgetLeft);
  std::string line = request;
  line += '\n';
  const bool answered = SendToBoard(port, line, deadline) && ReadBoardAnswer(port, answer, deadline);
  // Time counts whether or not the request succeeded, so slow but successful answers also use up
  // the budget.
  port.BoardBurstWaited += Clock::now() - start;
  if (!answered || port.BoardBurstWaited >= kBurstBudget) {
    port.BoardLost = true;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(port.BoardBurstWaited);
    qCWarning(lcAdapter, "board %s lost: no whole answer in time (%lld ms waited in this transaction)",
              port.Device.c_str(), static_cast<long long>(waited.count()));
    return false;
  }
  return true;
}

bool BoardSet(Rscom& port, const char* request) {
  std::string answer;
  // Any answer other than "1", "E" included, makes the call fail, yet the link stays usable
  // because a whole answer did arrive.
  return BoardRequest(port, request, answer) && answer == board_wire::kYes;
}

// bits is passed by address, as TIOCMBIS and TIOCMBIC take a pointer to the mask.
bool ModemBits(Rscom& port, unsigned long request, int bits) {
  return ::ioctl(port.PortHandle, request, &bits) == 0;
}

bool OpenTty(Rscom& port, const std::string& device, std::string& why) {
  auto serial = std::make_unique<QSerialPort>();
  serial->setPortName(QString::fromStdString(device));
  if (!serial->open(QIODevice::ReadWrite)) {
    why = serial->errorString().toStdString();
    return false;
  }
  // A failed setting does not close the port: the handle and lines stay usable, and only the false
  // result and `why` report it.
  const bool applied = serial->setBaudRate(4800) && serial->setDataBits(QSerialPort::Data8) &&
                       serial->setParity(QSerialPort::NoParity) && serial->setStopBits(QSerialPort::OneStop) &&
                       serial->setFlowControl(QSerialPort::NoFlowControl);
  if (!applied) why = "line settings not applied: " + serial->errorString().toStdString();
  // The descriptor Qt holds is what the modem-control ioctls use directly.
  port.PortHandle = serial->handle();
  port.Serial = std::move(serial);
  // Both lines start low; whether the clear succeeded is not checked.
  ModemBits(port, TIOCMBIC, TIOCM_DTR | TIOCM_RTS);
  return applied;
}

bool OpenBoard(Rscom& port, const std::string& path, std::string& why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating null, hence the comparison includes equality, and the
  // copy below takes the terminator along.
  if (path.size() >= sizeof address.sun_path) {
    why = "socket path too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // Bounds a connect to a board whose listen queue is full; all else waits with poll().
  timeval timeout{};
  // Example: 250 ms splits into 0 s and 250000 us.
  timeout.tv_sec = kBoardAnswerTimeoutMs / 1000;
  timeout.tv_usec = (kBoardAnswerTimeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // BoardSocket must be set before the greeting is read, as ReadBoardAnswer reads from it; on a
  // refusal ReleaseHeld closes it again.
  port.BoardSocket = fd;
  std::string greeting;
  const bool greeted = ReadBoardAnswer(port, greeting, Clock::now() + kAnswerTimeout);
  if (!greeted || greeting != board_wire::kBoardReady) {
    const char* refusal = !greeted                               ? "no greeting in time"
                          : greeting == board_wire::kBoardBusy ? "another controller holds it"
                                                               : "not a board's greeting";
    why = std::string("board refused: ") + refusal;
    ReleaseHeld(port);
    return false;
  }
  // Only after a READY greeting does the socket become the handle; both lines are then driven low,
  // as for a tty.
  port.PortHandle = fd;
  const bool dtrOff = SetDtr(port, false);
  const bool rtsOff = SetRts(port, false);
  if (!(dtrOff && rtsOff)) why = "the board did not take the line settings";
  return dtrOff && rtsOff;
}

}  // namespace

Rscom::Rscom() = default;

// Closes whichever port is still held when the object goes away.
Rscom::~Rscom() { ReleaseHeld(*this); }

std::string ResolveComDevice(int comNumber) {
  if (comNumber < 1 || comNumber > 8) return {};
  std::error_code error;
  const std::filesystem::path link = "com" + std::to_string(comNumber);
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (!error) {
      // The link itself lies in the working directory, so a relative target is resolved against
      // it.
      if (target.is_relative()) target = std::filesystem::current_path(error) / target;
      return target.lexically_normal().string();
    }
  }
  // Also reached when the name is no link or the link cannot be read; example: COM 1 gives
  // /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

bool OpenPort(Rscom& port, const std::string& definitionText) {
  // Any handle other than 0, the -1 of a failed open included, counts as held, so every reopen
  // first releases.
  if (port.PortHandle != 0) ReleaseHeld(port);
  // From here on the port counts as held even if nothing opens, until ClosePort sets it back to 0.
  port.PortHandle = kInvalidPortHandle;
  port.Device.clear();
  port.ComNumber = ComNumberOf(definitionText);
  bool applied = false;
  std::string why;
  if (port.ComNumber != 0) {
    port.Device = ResolveComDevice(port.ComNumber);
    const bool board = IsSocket(port.Device);
    applied = board ? OpenBoard(port, port.Device, why) : OpenTty(port, port.Device, why);
    if (applied)
      qCInfo(lcAdapter, "COM %d %s opened%s", port.ComNumber, port.Device.c_str(), board ? " (simulated board)" : "");
    else
      qCWarning(lcAdapter, "COM %d %s not opened: %s", port.ComNumber, port.Device.c_str(), why.c_str());
  } else {
    qCWarning(lcAdapter, "\"%s\" names no port COM 1 to COM 8: not opened", definitionText.c_str());
  }
  // The timeout constant is recorded whatever the outcome of the open.
  SetPortTimeouts(port, 10);
  return applied;
}

void ClosePort(Rscom& port) {
  // Logged only when a tty or board was actually held.
  if (port.Serial || port.BoardSocket >= 0) qCInfo(lcAdapter, "COM %d %s closed", port.ComNumber, port.Device.c_str());
  ReleaseHeld(port);
  port.PortHandle = 0;
}

// True only when an open left a handle above 0; the -1 of a failed open and the 0 of a closed port
// give false.
bool SetPortTimeouts(Rscom& port, int constantMs) {
  port.TimeoutConstantMs = constantMs;
  return port.PortHandle > 0;
}

bool SetDtr(Rscom& port, bool level) {
  if (port.BoardSocket >= 0) {
    // SDA falling while SCL is high: a START, so a new transaction with a budget of its own.
    if (!level && port.BoardRtsHigh) port.BoardBurstWaited = {};
    return BoardSet(port, level ? board_wire::kDtrOn : board_wire::kDtrOff);
  }
  // With neither a board nor a tty, as after a failed open, line writes fail.
  if (!port.Serial) return false;
  return ModemBits(port, level ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

bool SetRts(Rscom& port, bool level) {
  if (port.BoardSocket >= 0) {
    // Recorded before the request, so a later falling SDA is seen as a START even if this request
    // fails.
    port.BoardRtsHigh = level;
    return BoardSet(port, level ? board_wire::kRtsOn : board_wire::kRtsOff);
  }
  if (!port.Serial) return false;
  return ModemBits(port, level ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

bool GetCts(Rscom& port) {
  if (port.BoardSocket >= 0) {
    std::string answer;
    // A failed request reads as CTS on, like an idle bus; only an explicit "0" reads low, so "E"
    // reads high.
    return !BoardRequest(port, board_wire::kReadCts, answer) || answer != board_wire::kNo;
  }
  if (!port.Serial) return true;
  int status = 0;
  // A failed status read also counts as high.
  if (::ioctl(port.PortHandle, TIOCMGET, &status) != 0) return true;
  return (status & TIOCM_CTS) != 0;
}

// The returned LineOps holds only the port's address, so the port must outlive it.
LineOps LinesOf(Rscom& port) {
  LineOps ops;
  ops.data = &port;
  ops.setDtr = [](void* d, bool level) { return SetDtr(*static_cast<Rscom*>(d), level); };
  ops.setRts = [](void* d, bool level) { return SetRts(*static_cast<Rscom*>(d), level); };
  ops.getCts = [](void* d) { return GetCts(*static_cast<Rscom*>(d)); };
  return ops;
}

}  // namespace kontavo
