// Preloaded into Kontavo_i2c by remote_load: decodes the bus transactions from the line
// operations the controller sends to the simulated board ("D0"/"D1" SDA, "R0"/"R1" SCL) and
// appends each write or read to the file named by KONTAVO_BUS_TAP with its START and STOP
// times on the monotonic clock. Costs the controller a few hundred nanoseconds per operation.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Record {
  std::int64_t startNs;
  std::int64_t stopNs;
  std::uint8_t address;
  std::uint8_t data;
  std::uint8_t bytes;
  std::uint8_t pad[5];
};

std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Tap {
  int fd = -1;
  bool scl = false, sda = false, inTransaction = false;
  int bit = 0, byte = 0, count = 0;
  Record current{};
  Record pending[16];
  int pendingCount = 0;

  Tap() {
    if (const char* path = std::getenv("KONTAVO_BUS_TAP")) fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  }
  ~Tap() { Flush(); }
  void Flush() {
    if (fd >= 0 && pendingCount > 0) (void)!::write(fd, pending, sizeof(Record) * std::size_t(pendingCount));
    pendingCount = 0;
  }
  void Op(char line, bool high) {
    if (line == 'D') {
      if (scl && sda && !high) {
        current = Record{};
        current.startNs = NowNs();
        inTransaction = true;
        bit = byte = count = 0;
      } else if (scl && !sda && high && inTransaction) {
        inTransaction = false;
        current.stopNs = NowNs();
        current.bytes = static_cast<std::uint8_t>(count);
        pending[pendingCount++] = current;
        if (pendingCount == 16) Flush();
      }
      sda = high;
    } else {
      if (high && !scl && inTransaction) {
        if (bit < 8) byte = (byte << 1) | (sda ? 1 : 0);
        if (++bit == 9) {
          if (count == 0) current.address = static_cast<std::uint8_t>(byte);
          if (count == 1) current.data = static_cast<std::uint8_t>(byte);
          ++count;
          bit = byte = 0;
        }
      }
      scl = high;
    }
  }
};

Tap tap;

}  // namespace

extern "C" ssize_t send(int fd, const void* buf, size_t len, int flags) {
  using SendFn = ssize_t (*)(int, const void*, size_t, int);
  static SendFn real = reinterpret_cast<SendFn>(dlsym(RTLD_NEXT, "send"));
  const char* p = static_cast<const char*>(buf);
  if (len == 3 && p[2] == '\n' && (p[0] == 'D' || p[0] == 'R') && (p[1] == '0' || p[1] == '1'))
    tap.Op(p[0], p[1] == '1');
  return real(fd, buf, len, flags);
}
