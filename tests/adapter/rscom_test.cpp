/*
 * Tests the serial-port layer under the bus code. ResolveComDevice maps COM numbers 1..8 to a comN
 * symlink in the working directory, or else to /dev/ttySN-1. OpenPort parses the port definition
 * text and opens that device, and SetDtr, SetRts and GetCts carry the line operations. The ports
 * behind them are pseudo-terminals, the simulated board server reached through a link to its
 * socket, or FakeBoard peers that flood, trickle or answer slowly. The tests check that a held
 * port refuses a second open, that failed opens leave kInvalidPortHandle, and that a board
 * answering badly is marked lost. After that it gets no requests until the next open, and CTS
 * reads high.
 */
#include "controller/adapter/rscom.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "controller/adapter/adapter_port.h"
#include "controller/adapter/expander.h"
#include "controller/adapter/i2c.h"
#include "simulator/board_server.h"

namespace kontavo {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh temporary working directory, where the comN links live.
class ComFolderTest : public ::testing::Test {
 protected:
  // The working directory is process-wide, so SetUp moves into the temporary directory for
  // relative comN links, and TearDown must move back before the directory is removed.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = fs::current_path();
    fs::current_path(dir.path().toStdString());
  }
  void TearDown() override { fs::current_path(previous); }
  std::string Here(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }
  // A relative target resolves against the temporary directory, where the link lives.
  void Link(int com, const std::string& target) { fs::create_symlink(target, "com" + std::to_string(com)); }

  QTemporaryDir dir;
  fs::path previous;
};

// Opens a pseudo-terminal pair and keeps only the master, so the slave path stays openable for the
// port under test until the Pty is destroyed.
struct Pty {
  Pty() {
    char name[256] = {};
    ok = ::openpty(&master, &slave, name, nullptr, nullptr) == 0;
    path = name;
    if (ok) ::close(slave);  // the port under test opens its own handle
  }
  ~Pty() {
    if (ok) ::close(master);
  }
  int master = -1, slave = -1;
  bool ok = false;
  std::string path;
};

// Numbers 0 and 9 fall outside 1..8. The relative link com3 resolves to an absolute path, and
// com4, a plain file, falls back to /dev/ttyS3.
TEST_F(ComFolderTest, ResolvesComLinksElseTtyS) {
  EXPECT_EQ(ResolveComDevice(1), "/dev/ttyS0");
  EXPECT_EQ(ResolveComDevice(8), "/dev/ttyS7");
  EXPECT_EQ(ResolveComDevice(0), "");
  EXPECT_EQ(ResolveComDevice(9), "");
  Link(2, "/dev/ttyUSB0");
  Link(3, "board.sock");
  std::ofstream("com4") << "a file is not a link";
  EXPECT_EQ(ResolveComDevice(2), "/dev/ttyUSB0");
  EXPECT_EQ(ResolveComDevice(3), Here("board.sock"));
  EXPECT_EQ(ResolveComDevice(4), "/dev/ttyS3");
}

// Only the first four characters choose the device, compared without case, so a bare "cOm3" opens
// too. ClosePort leaves the handle at 0.
TEST_F(ComFolderTest, OpenPortTakesTheDeviceFromTheFirstFourCharactersInAnyCase) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  Link(3, pty.path);
  for (const char* text : {"Com3:4800,N,8,1", "COM3:4800,N,8,1", "cOm3"}) {
    Rscom port;
    EXPECT_TRUE(OpenPort(port, text)) << text;
    EXPECT_GT(port.PortHandle, 0);
    EXPECT_EQ(port.Device, pty.path);
    EXPECT_EQ(port.TimeoutConstantMs, 10);
    ClosePort(port);
    EXPECT_EQ(port.PortHandle, 0);
  }
}

// Rejected are too short a text, numbers outside 1..8, another prefix, and a leading space.
TEST_F(ComFolderTest, OpenPortRejectsOtherNames) {
  for (const char* text : {"", "Com", "Com0:4800,N,8,1", "Com9:4800,N,8,1", "Lpt1:4800,N,8,1", " Com1"}) {
    Rscom port;
    EXPECT_FALSE(OpenPort(port, text)) << text;
    EXPECT_EQ(port.PortHandle, kInvalidPortHandle);
  }
}

// While the first port holds the pseudo-terminal, the second open fails, and line operations on
// the failed port fail too.
TEST_F(ComFolderTest, SecondOpenOfAHeldPortFailsUntilTheFirstCloses) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  Link(1, pty.path);
  Rscom first, second;
  ASSERT_TRUE(OpenPort(first, "Com1:4800,N,8,1"));
  EXPECT_FALSE(OpenPort(second, "Com1:4800,N,8,1"));
  EXPECT_EQ(second.PortHandle, kInvalidPortHandle) << "a failed open counts as held";
  EXPECT_FALSE(SetDtr(second, true));
  ClosePort(first);
  EXPECT_TRUE(OpenPort(second, "Com1:4800,N,8,1"));
}

// The same Rscom opens a good port after a failed one, so a failure leaves nothing behind that
// blocks it.
TEST_F(ComFolderTest, MissingDeviceFailsAndALaterOpenOnAGoodPortSucceeds) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  Link(5, Here("no-such-tty"));
  Link(6, pty.path);
  Rscom port;
  EXPECT_FALSE(OpenPort(port, "Com5:4800,N,8,1"));
  EXPECT_EQ(port.PortHandle, kInvalidPortHandle);
  EXPECT_FALSE(SetRts(port, true));
  EXPECT_TRUE(GetCts(port)) << "an unreadable CTS reads as an idle, high SDA";
  EXPECT_TRUE(OpenPort(port, "Com6:4800,N,8,1"));
  EXPECT_GT(port.PortHandle, 0);
}

TEST_F(ComFolderTest, OpenAdapterPortKeepsTheRecordedStateWhenTheOpenFails) {
  Rscom port;
  AdapterLink link;
  link.PortDefinitionText = "Com2:4800,N,8,1";
  Link(2, Here("missing"));
  LineOps lines = LinesOf(port);
  EXPECT_FALSE(OpenAdapterPort(port, lines, link));
  EXPECT_FALSE(link.PortOpen);
  CloseAdapterPort(port, link);
  EXPECT_FALSE(link.PortOpen);
}

// The board program's server, reached through a comN link to its socket.
class BoardLinkTest : public ComFolderTest {
 protected:
  // The board server listens on a socket in the temporary directory, and com4 links to it by a
  // relative name.
  void SetUp() override {
    ComFolderTest::SetUp();
    server = std::make_unique<sim::BoardServer>(Here("board.sock"));
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    Link(4, "board.sock");
    link.PortDefinitionText = "Com4:4800,N,8,1";
  }
  void TearDown() override {
    // The server is destroyed while the working directory is still the temporary one.
    server.reset();
    ComFolderTest::TearDown();
  }
  // Runs f on the server's chip model through WithModel and returns what it gives.
  template <class F>
  auto Chip(F&& f) {
    return server->WithModel(std::forward<F>(f));
  }

  std::unique_ptr<sim::BoardServer> server;
  AdapterLink link;
  InputFilter filter;
};

TEST_F(BoardLinkTest, ControllerDrivesTheBoardsChipThroughTheSocket) {
  Rscom port;
  LineOps lines = LinesOf(port);
  ASSERT_TRUE(OpenAdapterPort(port, lines, link));
  EXPECT_GT(port.PortHandle, 0);
  // 0b100001 with bits 6 and 7 forced high becomes the latch 0b11100001 checked below. One write
  // and eight reads make the nine transactions.
  WriteRelayByte(lines, link, 0b100001);
  EXPECT_TRUE(I2cAcknowledged(link));
  Chip([](sim::Pcf8574Model& m) { m.SetK2Closed(true); });
  for (int i = 0; i < 8; ++i) ReadInputs(lines, link, filter);
  EXPECT_TRUE(filter.K2Closed);
  EXPECT_FALSE(filter.K1Closed);
  Chip([](sim::Pcf8574Model& m) {
    EXPECT_EQ(m.Latch(), 0b11100001);
    EXPECT_EQ(m.TransactionCount(), 9u);
    EXPECT_EQ(m.ViolationCount(), 0u);
  });
}

// After the first port closes, the test waits up to 200 × 5 ms for the server to notice, and then
// the second controller is served.
TEST_F(BoardLinkTest, BoardServesOneControllerAtATime) {
  Rscom first, second;
  ASSERT_TRUE(OpenPort(first, "COM4"));
  EXPECT_FALSE(OpenPort(second, "COM4"));
  EXPECT_EQ(second.PortHandle, kInvalidPortHandle);
  ClosePort(first);
  for (int i = 0; i < 200 && server->ControllerConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(OpenPort(second, "COM4"));
}

// Opening clears both lines on the board; setting DTR to the level it already has succeeds again.
TEST_F(BoardLinkTest, OpenLeavesDtrAndRtsOffOnTheBoard) {
  Rscom port;
  ASSERT_TRUE(OpenPort(port, "Com4"));
  Chip([](sim::Pcf8574Model& m) {
    EXPECT_FALSE(m.Scl());
    EXPECT_FALSE(m.MasterSda());
  });
  EXPECT_TRUE(SetDtr(port, true));
  EXPECT_TRUE(SetDtr(port, true));
  Chip([](sim::Pcf8574Model& m) { EXPECT_TRUE(m.MasterSda()); });
}

// Once the server drops the controller, reads go unacknowledged and give raw bits 192 (both open).
// After the server is gone, a write still runs to its end.
TEST_F(BoardLinkTest, VanishedBoardReadsAsNoAcknowledge) {
  Rscom port;
  LineOps lines = LinesOf(port);
  ASSERT_TRUE(OpenAdapterPort(port, lines, link));
  WriteRelayByte(lines, link, 1);
  ASSERT_TRUE(I2cAcknowledged(link));
  server->DisconnectController();
  for (int i = 0; i < 200 && server->ControllerConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 8; ++i) ReadInputs(lines, link, filter);
  EXPECT_FALSE(I2cAcknowledged(link));
  EXPECT_EQ(filter.LastRawInputBits, 192);
  EXPECT_FALSE(SetRts(port, true));
  EXPECT_TRUE(GetCts(port));
  server.reset();
  WriteRelayByte(lines, link, 1);
  EXPECT_FALSE(I2cAcknowledged(link));
}

// The peer greets and then reads forever without answering, so clearing DTR and RTS during the
// open gets no reply. OpenPort fails and marks the board lost. The greeter's loop ends when the
// port's side of the socket closes, which lets the join return.
TEST_F(ComFolderTest, SilentBoardCostsOneTimeoutThenFailsAtOnce) {
  const std::string path = Here("silent.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  Link(7, path);
  std::thread greeter([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    (void)!::write(fd, "READY\n", 6);
    char sink[256];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  });
  {
    Rscom port;
    EXPECT_FALSE(OpenPort(port, "Com7")) << "DTR and RTS could not be cleared";
    AdapterLink link;
    InputFilter filter;
    LineOps lines = LinesOf(port);
    EXPECT_TRUE(port.BoardLost);
    ReadInputs(lines, link, filter);
    EXPECT_FALSE(I2cAcknowledged(link));
    ClosePort(port);
  }
  greeter.join();
  ::close(listener);
}

using std::chrono::milliseconds;

// A peer on a local socket in the place of the board. It greets, answers the first
// `promptAnswers` requests of each connection at once ("0" to C, so every acknowledge is seen)
// and then misbehaves as its mode says. It serves one connection after another.
class FakeBoard {
 public:
  enum class Mode {
    Flood,    // bytes without a line end, as fast as the socket takes them
    Trickle,  // one byte without a line end every 20 ms
    Slow,     // each answer after delay()
  };
  // The serving thread starts even when bind or listen fails. ok() reports whether both succeeded.
  FakeBoard(const std::string& path, Mode mode, bool fromGreeting, int promptAnswers, milliseconds delay = {})
      : mode_(mode), fromGreeting_(fromGreeting), promptAnswers_(promptAnswers), delayMs_(int(delay.count())) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeBoard() {
    // Stop joins the serving thread before the listener it polls is closed.
    Stop();
    ::close(listener_);
  }
  bool ok() const { return ok_; }
  int Requests() const { return requests_.load(); }
  void SetDelay(milliseconds delay) { delayMs_ = int(delay.count()); }
  // Ends the peer and its connection, so that a controller waiting on it returns.
  void Stop() {
    // WaitFor polls in 10 ms slices and the Slow wait sleeps in 5 ms steps. Both check stop_, so
    // the join returns soon after it is set.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Returns true on any reported event, hangup included, leaving the following recv or send to see
  // it; returns false only once stop_ is set.
  bool WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    while (!stop_) {
      if (::poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }
  bool Send(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; a partial send
    // counts as success.
    return WaitFor(fd, POLLOUT) && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
  }
  void Stream(int fd) {
    // Flood sends 64 'x' bytes at a time and Trickle one; neither ever sends a line end, so the
    // controller never gets a complete answer.
    const std::string chunk(mode_ == Mode::Flood ? 64 : 1, 'x');
    while (Send(fd, chunk)) {
      if (mode_ == Mode::Trickle) std::this_thread::sleep_for(milliseconds(20));
    }
  }
  // Each line received is one request, answered "0" when it is exactly "C" and "1" otherwise.
  void Talk(int fd) {
    if (fromGreeting_) return Stream(fd);
    if (!Send(fd, "READY\n")) return;
    std::string input;
    for (int answered = 0;;) {
      const auto end = input.find('\n');
      if (end == std::string::npos) {
        char buffer[64];
        if (!WaitFor(fd, POLLIN)) return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        input.append(buffer, std::size_t(n));
        continue;
      }
      const bool cts = input.compare(0, end, "C") == 0;
      input.erase(0, end + 1);
      ++requests_;
      // With promptAnswers_ 2, the first two requests (answered 0 and 1) get prompt replies; from
      // the third on, Slow delays each reply and the other modes stream instead.
      if (answered++ >= promptAnswers_) {
        if (mode_ != Mode::Slow) return Stream(fd);
        for (int waited = 0; waited < delayMs_ && !stop_; waited += 5) std::this_thread::sleep_for(milliseconds(5));
      }
      if (!Send(fd, cts ? "0\n" : "1\n")) return;
    }
  }
  void Serve() {
    // Connections are served one after another, so a new connection is greeted only after Talk has
    // returned for the previous one.
    while (WaitFor(listener_, POLLIN)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Talk(fd);
      ::close(fd);
    }
  }

  Mode mode_;
  bool fromGreeting_;
  int promptAnswers_;
  // Atomic because SetDelay writes it from the test thread while Talk reads it.
  std::atomic<int> delayMs_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  int listener_ = -1;
  bool ok_ = false;
  std::thread thread_;
};

// Runs `call` on a thread of its own and fails when it has not returned within `limit`; the
// peer is then ended, so that a call still waiting on it returns and the suite goes on.
template <class Call>
auto ReturnsWithin(milliseconds limit, FakeBoard& peer, Call call) {
  // The future's get still waits after a timeout; stopping the peer is what lets the stuck call
  // return.
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting for the board after " << limit.count() << " ms";
    peer.Stop();
  }
  return result.get();
}

// What the controller sees of the peer once it has let its last request settle.
int SettledRequests(const FakeBoard& peer) {
  // The 50 ms pause lets a request already in flight reach the peer before it is counted.
  std::this_thread::sleep_for(milliseconds(50));
  return peer.Requests();
}

struct EndlessAnswerCase {
  const char* name;
  FakeBoard::Mode mode;
  bool fromGreeting;
};
void PrintTo(const EndlessAnswerCase& c, std::ostream* os) { *os << c.name; }

class EndlessAnswerTest : public ComFolderTest, public ::testing::WithParamInterface<EndlessAnswerCase> {};

TEST_P(EndlessAnswerTest, OpenAndLineOperationsGiveUpAndTheLinkIsLost) {
  const EndlessAnswerCase& c = GetParam();
  FakeBoard peer(Here("hostile.sock"), c.mode, c.fromGreeting, 2);
  ASSERT_TRUE(peer.ok());
  Link(7, Here("hostile.sock"));
  Rscom port;
  // With two prompt answers, the requests made during the open are answered unless the peer floods
  // from its greeting on.
  const bool opened = ReturnsWithin(milliseconds(2000), peer, [&] { return OpenPort(port, "Com7"); });
  if (c.fromGreeting) {
    EXPECT_FALSE(opened);
    EXPECT_EQ(port.PortHandle, kInvalidPortHandle);
    EXPECT_FALSE(SetDtr(port, true));
    return;
  }
  ASSERT_TRUE(opened);
  // SetDtr's request is the first one met by the endless stream, so it must give up within 2 s and
  // mark the board lost.
  EXPECT_FALSE(ReturnsWithin(milliseconds(2000), peer, [&] { return SetDtr(port, true); }));
  EXPECT_TRUE(port.BoardLost);
  const int before = SettledRequests(peer);
  EXPECT_FALSE(SetRts(port, true));
  EXPECT_TRUE(GetCts(port)) << "a lost board reads as an idle, high SDA";
  EXPECT_EQ(SettledRequests(peer), before) << "nothing is sent to a lost board";
}

INSTANTIATE_TEST_SUITE_P(
    Peers, EndlessAnswerTest,
    ::testing::Values(EndlessAnswerCase{"FloodInsteadOfGreeting", FakeBoard::Mode::Flood, true},
                      EndlessAnswerCase{"TrickleInsteadOfGreeting", FakeBoard::Mode::Trickle, true},
                      EndlessAnswerCase{"FloodInsteadOfAnswer", FakeBoard::Mode::Flood, false},
                      EndlessAnswerCase{"TrickleInsteadOfAnswer", FakeBoard::Mode::Trickle, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SlowBoardCase {
  const char* name;
  bool write;  // WriteRelayByte, else ReadInputs
  int delayMs;
};
void PrintTo(const SlowBoardCase& c, std::ostream* os) { *os << c.name; }

class SlowBoardTest : public ComFolderTest, public ::testing::WithParamInterface<SlowBoardCase> {};

TEST_P(SlowBoardTest, TransactionEndsWithinTheBudgetAndTheLinkStaysLostUntilTheNextOpen) {
  const SlowBoardCase& c = GetParam();
  // Every request after the first two waits c.delayMs, e.g. 30 ms, so the transaction has to stop
  // well before its many requests are all answered.
  FakeBoard peer(Here("slow.sock"), FakeBoard::Mode::Slow, false, 2, milliseconds(c.delayMs));
  ASSERT_TRUE(peer.ok());
  Link(7, Here("slow.sock"));
  Rscom port;
  AdapterLink link;
  InputFilter filter;
  LineOps lines = LinesOf(port);
  ASSERT_TRUE(OpenPort(port, "Com7"));
  const auto transaction = [&] {
    if (c.write) WriteRelayByte(lines, link, 0b101);
    else ReadInputs(lines, link, filter);
    return 0;
  };
  // Answered at this pace, a whole transaction (64 to 81 requests) would take seconds.
  ReturnsWithin(milliseconds(1000), peer, transaction);
  EXPECT_TRUE(port.BoardLost);
  EXPECT_FALSE(I2cAcknowledged(link));
  const int before = SettledRequests(peer);
  // A second transaction on the lost port must send nothing, which the unchanged request count
  // shows.
  transaction();
  EXPECT_FALSE(I2cAcknowledged(link));
  EXPECT_EQ(SettledRequests(peer), before) << "a lost board gets no requests until the next open";

  // With the delay at 0, the reopened connection is answered promptly, and the new open clears
  // BoardLost.
  peer.SetDelay(milliseconds(0));
  ASSERT_TRUE(OpenPort(port, "Com7"));
  transaction();
  EXPECT_FALSE(port.BoardLost);
  EXPECT_TRUE(I2cAcknowledged(link));
}

INSTANTIATE_TEST_SUITE_P(Peers, SlowBoardTest,
                         ::testing::Values(SlowBoardCase{"WriteAnswers30ms", true, 30},
                                           SlowBoardCase{"ReadAnswers30ms", false, 30},
                                           SlowBoardCase{"ReadAnswers200ms", false, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Back to back, as a loaded machine may run the scan ticks: each transaction still has a
// budget of its own.
TEST_F(BoardLinkTest, HealthyBoardNeverExhaustsTheBudgetOverManyTicks) {
  Rscom port;
  LineOps lines = LinesOf(port);
  ASSERT_TRUE(OpenAdapterPort(port, lines, link));
  // 300 ticks alternate 150 writes, with relay bits cycling through 0..63, and 150 reads. The
  // board must count exactly 300 transactions and no timing violation.
  constexpr int kTicks = 300;
  for (int tick = 0; tick < kTicks; ++tick) {
    if (tick % 2 == 0) WriteRelayByte(lines, link, std::uint8_t(tick / 2 % 64));
    else ReadInputs(lines, link, filter);
    ASSERT_TRUE(I2cAcknowledged(link)) << "tick " << tick;
  }
  EXPECT_FALSE(port.BoardLost);
  Chip([&](sim::Pcf8574Model& m) {
    EXPECT_EQ(m.TransactionCount(), std::uint64_t(kTicks));
    EXPECT_EQ(m.ViolationCount(), 0u);
  });
}

}  // namespace
}  // namespace kontavo
