#include "controller/adapter/rscom.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSerialPort>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "controller/adapter/board_wire.h"

namespace kontavo {

namespace {

// A board that does not answer within this time is taken as gone.
constexpr int kBoardAnswerTimeoutMs = 250;

int ComNumberOf(const std::string& definitionText) {
  if (definitionText.size() < 4) return 0;
  const std::string prefix = definitionText.substr(0, 3);
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(prefix[i])) != "com"[i]) return 0;
  }
  const char digit = definitionText[3];
  return digit >= '1' && digit <= '8' ? digit - '0' : 0;
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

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
}

bool ReadBoardAnswer(Rscom& port, std::string& answer) {
  for (;;) {
    const auto end = port.BoardInput.find('\n');
    if (end != std::string::npos) {
      answer.assign(port.BoardInput, 0, end);
      port.BoardInput.erase(0, end + 1);
      return true;
    }
    char buffer[64];
    const ssize_t n = ::recv(port.BoardSocket, buffer, sizeof buffer, 0);
    if (n > 0) {
      port.BoardInput.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // closed by the board, or no answer within the timeout
    }
  }
}

// One request and its answer. After any failure the link stays lost: a late answer would
// otherwise be taken for the answer to a later request.
bool BoardRequest(Rscom& port, const char* request, std::string& answer) {
  if (port.BoardSocket < 0 || port.BoardLost) return false;
  std::string line = request;
  line += '\n';
  const ssize_t sent = ::send(port.BoardSocket, line.data(), line.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(line.size()) || !ReadBoardAnswer(port, answer)) {
    port.BoardLost = true;
    return false;
  }
  return true;
}

bool BoardSet(Rscom& port, const char* request) {
  std::string answer;
  return BoardRequest(port, request, answer) && answer == board_wire::kYes;
}

bool ModemBits(Rscom& port, unsigned long request, int bits) {
  return ::ioctl(port.PortHandle, request, &bits) == 0;
}

bool OpenTty(Rscom& port, const std::string& device) {
  auto serial = std::make_unique<QSerialPort>();
  serial->setPortName(QString::fromStdString(device));
  if (!serial->open(QIODevice::ReadWrite)) return false;
  const bool applied = serial->setBaudRate(4800) && serial->setDataBits(QSerialPort::Data8) &&
                       serial->setParity(QSerialPort::NoParity) && serial->setStopBits(QSerialPort::OneStop) &&
                       serial->setFlowControl(QSerialPort::NoFlowControl);
  port.PortHandle = serial->handle();
  port.Serial = std::move(serial);
  ModemBits(port, TIOCMBIC, TIOCM_DTR | TIOCM_RTS);
  return applied;
}

bool OpenBoard(Rscom& port, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{};
  timeout.tv_sec = kBoardAnswerTimeoutMs / 1000;
  timeout.tv_usec = (kBoardAnswerTimeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  port.BoardSocket = fd;
  std::string greeting;
  if (!ReadBoardAnswer(port, greeting) || greeting != board_wire::kBoardReady) {
    ReleaseHeld(port);  // another controller holds the board
    return false;
  }
  port.PortHandle = fd;
  const bool dtrOff = SetDtr(port, false);
  const bool rtsOff = SetRts(port, false);
  return dtrOff && rtsOff;
}

}  // namespace

Rscom::Rscom() = default;

Rscom::~Rscom() { ReleaseHeld(*this); }

std::string ResolveComDevice(int comNumber) {
  if (comNumber < 1 || comNumber > 8) return {};
  std::error_code error;
  const std::filesystem::path link = "com" + std::to_string(comNumber);
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (!error) {
      if (target.is_relative()) target = std::filesystem::current_path(error) / target;
      return target.lexically_normal().string();
    }
  }
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

bool OpenPort(Rscom& port, const std::string& definitionText) {
  if (port.PortHandle != 0) ReleaseHeld(port);
  port.PortHandle = kInvalidPortHandle;
  port.Device.clear();
  bool applied = false;
  if (const int comNumber = ComNumberOf(definitionText); comNumber != 0) {
    port.Device = ResolveComDevice(comNumber);
    applied = IsSocket(port.Device) ? OpenBoard(port, port.Device) : OpenTty(port, port.Device);
  }
  SetPortTimeouts(port, 10);
  return applied;
}

void ClosePort(Rscom& port) {
  ReleaseHeld(port);
  port.PortHandle = 0;
}

bool SetPortTimeouts(Rscom& port, int constantMs) {
  port.TimeoutConstantMs = constantMs;
  return port.PortHandle > 0;
}

bool SetDtr(Rscom& port, bool level) {
  if (port.BoardSocket >= 0) return BoardSet(port, level ? board_wire::kDtrOn : board_wire::kDtrOff);
  if (!port.Serial) return false;
  return ModemBits(port, level ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

bool SetRts(Rscom& port, bool level) {
  if (port.BoardSocket >= 0) return BoardSet(port, level ? board_wire::kRtsOn : board_wire::kRtsOff);
  if (!port.Serial) return false;
  return ModemBits(port, level ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

bool GetCts(Rscom& port) {
  if (port.BoardSocket >= 0) {
    std::string answer;
    return !BoardRequest(port, board_wire::kReadCts, answer) || answer != board_wire::kNo;
  }
  if (!port.Serial) return true;
  int status = 0;
  if (::ioctl(port.PortHandle, TIOCMGET, &status) != 0) return true;
  return (status & TIOCM_CTS) != 0;
}

LineOps LinesOf(Rscom& port) {
  LineOps ops;
  ops.data = &port;
  ops.setDtr = [](void* d, bool level) { return SetDtr(*static_cast<Rscom*>(d), level); };
  ops.setRts = [](void* d, bool level) { return SetRts(*static_cast<Rscom*>(d), level); };
  ops.getCts = [](void* d) { return GetCts(*static_cast<Rscom*>(d)); };
  return ops;
}

}  // namespace kontavo
