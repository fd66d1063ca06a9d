// Load on the remote server of the real Kontavo_i2c, which drives the simulated board.
//
//   remote_load [--seconds 60] [--clients 500] [--guessers 16] [--guess-addresses 1]
//
// The controller's COM 1 is Kontavo_Board. A small library preloaded into the controller
// (bus_tap.cpp) decodes the bus transactions from the line operations it sends the board and
// stamps each START, which gives the period between relay writes. Relay 2 runs a one-second on/off seconds timer, so its changes on the wire
// show every one-second tick: a gap of two seconds is a skipped second, two changes within
// half a second a repeated one. Phase 1: `clients` logged-in clients poll "repeat" once a
// second, spread over the second. Phase 2: the same plus `guessers` connections sending wrong
// logins as fast as they are answered, from `guess-addresses` loopback addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so children inherit the variables that main sets, among them LD_PRELOAD
// and KONTAVO_BUS_TAP for the controller.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

// Converts a steady-clock duration to fractional milliseconds; for example 1500 microseconds gives
// 1.5.
double Ms(Clock::duration d) { return duration<double, std::milli>(d).count(); }

// Defaults used when a flag is absent; main reads the flags as "--name value" pairs.
struct Options {
  int seconds = 60;
  int clients = 500;
  int guessers = 16;
  int guessAddresses = 1;
};

// --- bus transactions seen by the controller ------------------------------------------------

struct Transaction {
  Clock::time_point start;
  Clock::time_point stop;
  // Holds at most two bytes, the address byte first and then the first data byte, as many as the
  // record's byte count allows.
  std::vector<int> bytes;
};

// The records that bus_tap.cpp appends inside the controller.
class BusTap {
 public:
  explicit BusTap(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // Transactions started in [from, to).
  std::vector<Transaction> Between(Clock::time_point from, Clock::time_point to) const {
    // Must match the Record of bus_tap.cpp field by field: two 64-bit times, then address, data,
    // byte count and five bytes of padding, 24 bytes in all.
    struct Record {
      std::int64_t startNs, stopNs;
      std::uint8_t address, data, bytes, pad[5];
    };
    std::vector<Transaction> out;
    // The whole file is read on each call, so a later call also sees records flushed since. A
    // missing file gives an empty result, and records still buffered inside the controller are not
    // yet in the file.
    std::ifstream in(path_, std::ios::binary);
    Record r{};
    while (in.read(reinterpret_cast<char*>(&r), sizeof r)) {
      Transaction t;
      // bus_tap stamps with CLOCK_MONOTONIC, and these nanoseconds are placed on steady_clock's
      // time line so they can be compared with Clock::now() here.
      t.start = Clock::time_point(std::chrono::nanoseconds(r.startNs));
      t.stop = Clock::time_point(std::chrono::nanoseconds(r.stopNs));
      if (r.bytes >= 1) t.bytes.push_back(r.address);
      if (r.bytes >= 2) t.bytes.push_back(r.data);
      // The filter uses START only, so a transaction that began before `to` is kept even if it
      // stopped after it.
      if (t.start >= from && t.start < to) out.push_back(std::move(t));
    }
    return out;
  }

 private:
  std::string path_;
};

// --- processes ---------------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& out) {
  // args[0] is run as a path, with no PATH search; the child runs in `dir` with stdout and stderr
  // both written to the file `out`.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 1 is opened on out in the child, then copied onto 2 so both streams share the file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // No working-directory action is given to posix_spawn, so the parent switches its own current
  // folder around the spawn and restores it afterwards.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  pid_t pid = -1;
  // A failed spawn ends the whole benchmark with status 1.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns the resident set size in kB from /proc/<pid>/status, or -1 when the file or its VmRSS
// line cannot be read.
long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    // Skips the rest of the line, so only the first word of each line is compared with the key.
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// --- clients -----------------------------------------------------------------------------

int Connect(int port, const char* from) {
  // The socket is non-blocking, so connect returns at once and the handshake completes while
  // RunClients polls.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (from) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &b.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Pollers go Greeting, then LoggingIn, then Ready, and return to Greeting if the login is refused;
// guessers go from Greeting straight to Guessing.
struct Client {
  int fd = -1;
  enum { Greeting, LoggingIn, Ready, Guessing } stage = Greeting;
  bool guesser = false;
  std::string address;
  // sent marks the last poll; waiting stays true until its answer arrives, so a poll still open at
  // the next one counts as unanswered.
  Clock::time_point sent{};
  bool waiting = false;
  // Advanced by exactly one second each time, so the schedule does not drift, and a late loop
  // fires overdue polls at once.
  Clock::time_point nextPoll{};
};

bool Send(Client& c, const std::string& text) {
  // MSG_NOSIGNAL stops a write to a closed connection from raising SIGPIPE; a short write also
  // counts as failure.
  return ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// p is in percent: for 200 values, p 99 picks index 198 of the sorted copy, and the min keeps p
// 100 at the last index.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * double(v.size())))];
}

// rtt holds milliseconds per answered poll and guessAnswers the answered wrong logins per source
// address. Both, like the two counters, grow only while measuring.
struct PhaseResult {
  std::vector<double> rtt;
  std::map<std::string, int> guessAnswers;
  int unanswered = 0;
  int lost = 0;
};

// Runs the clients until `until`; pollers poll once a second each at their own offset.
void RunClients(std::vector<Client>& clients, Clock::time_point until, bool measure, PhaseResult& r) {
  // Rebuilt for each call from the current clients, and poll ignores negative descriptors, so
  // closed clients stay in place with fd -1.
  std::vector<pollfd> fds(clients.size());
  char buf[512];
  // Each pass sends the polls that are due, then waits at most 1 ms for replies, which keeps the
  // schedule to about a millisecond.
  while (Clock::now() < until) {
    const auto now = Clock::now();
    for (Client& c : clients)
      if (c.fd >= 0 && c.stage == Client::Ready && !c.guesser && now >= c.nextPoll) {
        if (c.waiting && measure) ++r.unanswered;
        // A failed send still advances nextPoll and leaves waiting as it was.
        if (Send(c, "repeat")) {
          c.sent = now;
          c.waiting = true;
        }
        c.nextPoll += std::chrono::seconds(1);
      }
    for (std::size_t i = 0; i < clients.size(); ++i) fds[i] = {clients[i].fd, POLLIN, 0};
    ::poll(fds.data(), fds.size(), 1);
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Client& c = clients[i];
      // One recv of up to 512 bytes per readable client: a reply split over two reads, or two
      // replies in one read, is handled as a single message.
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      const auto at = Clock::now();
      // Zero means the server closed the connection and a negative value an error; either way the
      // client is closed and never used again.
      if (n <= 0) {
        if (measure) ++r.lost;
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      const std::string got(buf, static_cast<std::size_t>(n));
      switch (c.stage) {
        // Any first data counts as the greeting; guessers answer it with a wrong password, pollers
        // with "bench".
        case Client::Greeting:
          if (c.guesser) {
            c.stage = Client::Guessing;
            Send(c, "Pass:wrong");
          } else {
            c.stage = Client::LoggingIn;
            Send(c, "Pass:bench");
          }
          break;
        case Client::LoggingIn:
          // Only the exact reply "legal" logs in; any other reply returns the client to Greeting,
          // where its next received data starts another login.
          c.stage = got == "legal" ? Client::Ready : Client::Greeting;
          break;
        case Client::Ready:
          if (c.waiting && measure) r.rtt.push_back(Ms(at - c.sent));
          c.waiting = false;
          break;
        case Client::Guessing:
          // The reply length is divided by 7, so a read of 14 bytes counts as two answers.
          if (measure) r.guessAnswers[c.address] += static_cast<int>(got.size() / 7);
          Send(c, "Pass:wrong");
          break;
      }
    }
  }
}

// Prints one phase: relay write periods and one-second ticks taken from the bus records, then
// client round trips, guess answers and the controller's memory.
void Report(const char* name, const Options& o, const BusTap& tap, Clock::time_point from, Clock::time_point to,
            const PhaseResult& r, long rssStart, long rssEnd) {
  const auto tx = tap.Between(from, to);
  std::vector<double> periods;
  std::vector<Clock::time_point> tickChanges;
  Clock::time_point lastWrite{};
  int lastRelay2 = -1;
  for (const Transaction& t : tx) {
    // In I2C the lowest bit of the address byte is 1 for a read, so this keeps only writes that
    // carry a data byte.
    if (t.bytes.size() < 2 || (t.bytes[0] & 1)) continue;  // writes only
    // The first write has no predecessor, which is why the report shows periods.size() + 1 writes.
    if (lastWrite != Clock::time_point{}) periods.push_back(Ms(t.start - lastWrite));
    lastWrite = t.start;
    // Bit 1 of the written byte is taken as relay 2, and each flip between consecutive writes
    // counts as one tick.
    const int relay2 = (t.bytes[1] >> 1) & 1;
    if (lastRelay2 >= 0 && relay2 != lastRelay2) tickChanges.push_back(t.start);
    lastRelay2 = relay2;
  }
  std::vector<double> lengths;
  for (const Transaction& t : tx) lengths.push_back(Ms(t.stop - t.start));
  int skipped = 0, repeated = 0;
  for (std::size_t i = 1; i < tickChanges.size(); ++i) {
    const double gap = Ms(tickChanges[i] - tickChanges[i - 1]) / 1000.0;
    if (gap < 0.5) ++repeated;
    // Gaps are in seconds: a gap of 3.2 rounds to 3 and adds 2 skipped ticks, while a gap under
    // 0.5 counts as one repeated tick.
    if (gap > 1.5) skipped += static_cast<int>(gap + 0.5) - 1;
  }
  std::printf("== %s (%d s, %d pollers", name, o.seconds, o.clients);
  // guessAnswers fills only when guessers are answered while measuring, so the polling-only phase
  // prints no guesser count.
  if (!r.guessAnswers.empty()) std::printf(", %d guessers", o.guessers);
  std::printf(")\n");
  std::printf("relay writes: %zu, period p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", periods.size() + 1,
              Percentile(periods, 50), Percentile(periods, 99), periods.empty() ? 0.0 : *std::max_element(periods.begin(), periods.end()));
  std::printf("bus transactions: %zu, START to STOP p50 %.2f ms, max %.2f ms\n", tx.size(), Percentile(lengths, 50),
              lengths.empty() ? 0.0 : *std::max_element(lengths.begin(), lengths.end()));
  std::printf("one-second ticks seen on the wire: %zu, skipped %d, repeated %d\n", tickChanges.size(), skipped, repeated);
  std::printf("poll round trip: %zu answers, p50 %.2f ms, p99 %.2f ms, max %.2f ms; unanswered at next poll %d, connections lost %d\n",
              r.rtt.size(), Percentile(r.rtt, 50), Percentile(r.rtt, 99),
              r.rtt.empty() ? 0.0 : *std::max_element(r.rtt.begin(), r.rtt.end()), r.unanswered, r.lost);
  for (const auto& [address, n] : r.guessAnswers)
    std::printf("wrong logins answered from %s: %d (%.2f per second)\n", address.c_str(), n, n / double(o.seconds));
  std::printf("controller RSS: %ld kB at the start, %ld kB at the end\n", rssStart, rssEnd);
  std::fflush(stdout);
}

// Binding to port 0 lets the kernel choose a free loopback port, which is read back before the
// socket is closed.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Configuration: COM 1, PCF8574, relay 2 a repeating seconds timer on at 0 and off at 1.
std::string Configuration() {
  std::ostringstream out;
  for (int line = 1; line <= 314; ++line) {
    if (line == 1) out << "1";
    else if (line == 2) out << "32";
    else if (line == 9) out << "8";                                 // relay 2: seconds timer
    else if (line == 223) out << "1";                               // relay 2: repeat
    else if (line == 225) out << "1";                               // relay 2: off at 1
    else if ((line >= 111 && line <= 218) || line >= 279) out << " 0.00000000000000E+0000";
    else out << "0";
    out << "\r\n";
  }
  return out.str();
}

}  // namespace

// Flags come in pairs, so a lone trailing flag is ignored, and atoi turns a non-numeric value into
// 0.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (k == "--seconds") o.seconds = v;
    else if (k == "--clients") o.clients = v;
    else if (k == "--guessers") o.guessers = v;
    else if (k == "--guess-addresses") o.guessAddresses = std::max(1, v);
  }
  char pattern[] = "/tmp/kontavo-remote-load-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const int port = FreePort();
  {
    // The inner block closes and flushes both files before the controller starts and reads them.
    std::ofstream(dir + "/kontavo.dat", std::ios::binary) << Configuration();
    // The second line, "bench", is the word the pollers send after "Pass:", and the port line
    // gives the port found above.
    std::ofstream(dir + "/konf.ini", std::ios::binary)
        << "kontavo.dat\r\nbench\r\n" << port << "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n";
  }
  // A relative link in the same folder, so com1 resolves to the board's socket once the board
  // creates it.
  std::filesystem::create_symlink("board.sock", dir + "/com1");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const pid_t board = Spawn({KONTAVO_BOARD_BINARY, "--log", dir + "/board.sock"}, dir, dir + "/board.log");
  // Waits up to 100 × 50 ms = 5 s for the board's socket to appear.
  for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/board.sock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BusTap tap(dir + "/bus.tap");
  ::setenv("KONTAVO_BUS_TAP", tap.Path().c_str(), 1);
  ::setenv("LD_PRELOAD", KONTAVO_BUS_TAP_LIBRARY, 1);
  // LD_PRELOAD is set only around this spawn, so the tap library is loaded into the controller and
  // into no later child.
  const pid_t controller = Spawn({KONTAVO_I2C_BINARY}, dir, dir + "/controller.log");
  ::unsetenv("LD_PRELOAD");
  // Wait for the server.
  for (int i = 0; i < 200; ++i) {
    // Blocking attempts, up to 200 × 50 ms = 10 s, until the server accepts; each test connection
    // is closed at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("controller pid %d, port %d, folder %s\n", controller, port, dir.c_str());
  // The clients would run on other machines: here they yield to the controller and the board.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);

  // Log in the pollers and spread their polls over the second.
  std::vector<Client> clients(static_cast<std::size_t>(o.clients));
  // All pollers connect together. Their first polls are set 30 s out so no poll is sent while the
  // login phase runs; the schedule is reset below.
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].fd = Connect(port, nullptr);
    clients[i].address = "127.0.0.1";
    // Spread evenly over the second: with 500 clients, client i is offset by 2000 µs × i.
    clients[i].nextPoll = t0 + std::chrono::seconds(30) + std::chrono::microseconds(1000000 * i / clients.size());
  }
  PhaseResult warm;
  // Login runs in 200 ms slices for up to 30 s and stops early once every poller is Ready; the
  // counts in warm are never reported.
  const auto loginDeadline = t0 + std::chrono::seconds(30);
  while (Clock::now() < loginDeadline) {
    RunClients(clients, Clock::now() + std::chrono::milliseconds(200), false, warm);
    if (std::all_of(clients.begin(), clients.end(), [](const Client& c) { return c.stage == Client::Ready; })) break;
  }
  const long ready = std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.stage == Client::Ready; });
  std::printf("%ld of %d pollers logged in after %.1f s\n", ready, o.clients, Ms(Clock::now() - t0) / 1000);
  // Polls restart one second from now, spread again, and this unmeasured run up to start lets the
  // connections settle.
  const auto start = Clock::now() + std::chrono::seconds(1);
  for (std::size_t i = 0; i < clients.size(); ++i)
    clients[i].nextPoll = start + std::chrono::microseconds(1000000 * i / clients.size());
  RunClients(clients, start, false, warm);

  PhaseResult one;
  const long rss1 = RssKb(controller);
  RunClients(clients, start + std::chrono::seconds(o.seconds), true, one);
  const auto end1 = Clock::now();
  // end1 is read after the run, not computed as start plus seconds, since RunClients can pass its
  // deadline by one poll wait.
  Report("pollers", o, tap, start, end1, one, rss1, RssKb(controller));

  if (o.guessers > 0) {
    for (int g = 0; g < o.guessers; ++g) {
      Client c;
      c.guesser = true;
      c.address = "127.0.0." + std::to_string(2 + g % o.guessAddresses);
      c.fd = Connect(port, c.address.c_str());
      clients.push_back(c);
    }
    PhaseResult two;
    const long rss2 = RssKb(controller);
    const auto start2 = Clock::now();
    // Pollers keep their schedule from phase 1, and the new guessers start at Greeting, so their
    // first answers come during this measured phase.
    RunClients(clients, start2 + std::chrono::seconds(o.seconds), true, two);
    Report("pollers and wrong logins", o, tap, start2, Clock::now(), two, rss2, RssKb(controller));
  }

  for (Client& c : clients)
    if (c.fd >= 0) ::close(c.fd);
  ::kill(controller, SIGTERM);
  ::waitpid(controller, nullptr, 0);
  ::kill(board, SIGTERM);
  ::waitpid(board, nullptr, 0);
  // Setting KONTAVO_KEEP_FOLDER keeps the logs, configuration and bus records.
  if (!std::getenv("KONTAVO_KEEP_FOLDER")) std::filesystem::remove_all(dir);
  return 0;
}
