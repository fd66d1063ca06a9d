#include "controller/adapter/rscom.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = fs::current_path();
    fs::current_path(dir.path().toStdString());
  }
  void TearDown() override { fs::current_path(previous); }
  std::string Here(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }
  void Link(int com, const std::string& target) { fs::create_symlink(target, "com" + std::to_string(com)); }

  QTemporaryDir dir;
  fs::path previous;
};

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

TEST_F(ComFolderTest, OpenPortRejectsOtherNames) {
  for (const char* text : {"", "Com", "Com0:4800,N,8,1", "Com9:4800,N,8,1", "Lpt1:4800,N,8,1", " Com1"}) {
    Rscom port;
    EXPECT_FALSE(OpenPort(port, text)) << text;
    EXPECT_EQ(port.PortHandle, kInvalidPortHandle);
  }
}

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
  void SetUp() override {
    ComFolderTest::SetUp();
    server = std::make_unique<sim::BoardServer>(Here("board.sock"));
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    Link(4, "board.sock");
    link.PortDefinitionText = "Com4:4800,N,8,1";
  }
  void TearDown() override {
    server.reset();
    ComFolderTest::TearDown();
  }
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

TEST_F(BoardLinkTest, BoardServesOneControllerAtATime) {
  Rscom first, second;
  ASSERT_TRUE(OpenPort(first, "COM4"));
  EXPECT_FALSE(OpenPort(second, "COM4"));
  EXPECT_EQ(second.PortHandle, kInvalidPortHandle);
  ClosePort(first);
  for (int i = 0; i < 200 && server->ControllerConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(OpenPort(second, "COM4"));
}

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

}  // namespace
}  // namespace kontavo
