/*
 * Tests the simulated board from outside its process boundary: RawClient opens a Unix stream
 * socket and exchanges newline-terminated text with a BoardServer, which the fixture starts on a
 * fresh socket path in a temporary folder before each test. The tests check the ready and busy
 * greetings, one answer per request, the socket file's lifetime, the window's widgets acting on
 * the chip model through WithModel, and the built program run as a child process.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "controller/adapter/board_wire.h"
#include "simulator/board_server.h"
#include "simulator/board_window.h"

namespace kontavo::sim {
namespace {

// A raw client speaking the board's line protocol.
struct RawClient {
  explicit RawClient(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy copies at most sizeof sun_path - 1 bytes, so the zeroed last byte stays a
    // terminator; a longer path is cut short and connect then names a different file.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The two-second receive timeout keeps Line from blocking a test forever when the server sends
    // nothing: recv then fails and Line returns what it had gathered.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawClient() { ::close(fd); }
  // Reads one byte at a time until a newline, end of stream, timeout or error, dropping the
  // newline, so an empty result means either an empty line or no answer.
  std::string Line() {
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    return line;
  }
  // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; the send result is
  // discarded, so any failure shows up as an empty answer.
  std::string Ask(const std::string& request) {
    const std::string text = request + "\n";
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    return Line();
  }
  int fd = -1;
  bool connected = false;
};

class BoardServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("board.sock").toStdString();
    server = std::make_unique<BoardServer>(path);
    ASSERT_TRUE(server->Start());
  }
  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<BoardServer> server;
};

// Setting RTS or DTR answers "1", reading CTS answers its level, and an unknown request answers
// kError. With RTS and DTR on, the model sees SCL and master SDA high, and turning DTR off makes
// CTS read 0.
TEST_F(BoardServerTest, AnswersOneLinePerLineOperation) {
  RawClient client(path);
  ASSERT_TRUE(client.connected);
  EXPECT_EQ(client.Line(), board_wire::kBoardReady);
  EXPECT_EQ(client.Ask(board_wire::kRtsOn), "1");
  EXPECT_EQ(client.Ask(board_wire::kDtrOn), "1");
  EXPECT_EQ(client.Ask(board_wire::kReadCts), "1");
  EXPECT_EQ(client.Ask("X"), board_wire::kError);
  // WithModel hands the lambda the server's chip model and returns whatever the lambda returns, as
  // the window test below relies on.
  server->WithModel([](Pcf8574Model& m) {
    EXPECT_TRUE(m.Scl());
    EXPECT_TRUE(m.MasterSda());
  });
  EXPECT_EQ(client.Ask(board_wire::kDtrOff), "1");
  EXPECT_EQ(client.Ask(board_wire::kReadCts), "0");
}

// The second client is greeted with kBoardBusy while the first stays attached and is still
// answered; its CTS reads 0 because the lines start off.
TEST_F(BoardServerTest, SecondControllerIsTurnedAwayAndTheFirstIsServedOn) {
  RawClient first(path);
  ASSERT_EQ(first.Line(), board_wire::kBoardReady);
  RawClient second(path);
  EXPECT_EQ(second.Line(), board_wire::kBoardBusy);
  EXPECT_EQ(first.Ask(board_wire::kReadCts), "0") << "lines are off after a controller attaches";
}

TEST_F(BoardServerTest, StaleSocketFileIsReplacedAndRemovedOnStop) {
  // Destroying the fixture's server must remove its socket file.
  server.reset();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  BoardServer crashed(path);
  ASSERT_TRUE(crashed.Start());
  // Another server at the same path replaces the file left by one that never stopped.
  BoardServer next(path);
  EXPECT_TRUE(next.Start());
  RawClient client(path);
  EXPECT_EQ(client.Line(), board_wire::kBoardReady);
}

// Widgets are looked up by object name and asserted non-null first. Selecting the second chip
// entry sets address 56, relay 3 shows green while powered, and one click on the power box turns
// power off and shows it red.
TEST_F(BoardServerTest, WindowShowsTheChipAndDrivesItsSwitches) {
  BoardWindow window(*server);
  auto* k1 = window.findChild<QPushButton*>("K1Switch");
  auto* k2 = window.findChild<QPushButton*>("K2Switch");
  auto* chip = window.findChild<QComboBox*>("ChipSelect");
  auto* power = window.findChild<QCheckBox*>("PowerSwitch");
  auto* relay3 = window.findChild<QLabel*>("Relay3");
  ASSERT_TRUE(k1 && k2 && chip && power && relay3);
  ASSERT_TRUE(window.findChild<QLabel*>("TransactionCount") && window.findChild<QLabel*>("ViolationCount"));

  k1->click();
  EXPECT_TRUE(server->WithModel([](Pcf8574Model& m) { return m.K1Closed() && !m.K2Closed(); }));
  EXPECT_EQ(k1->text(), "K1 closed");
  chip->setCurrentIndex(1);
  EXPECT_EQ(server->WithModel([](Pcf8574Model& m) { return m.ChipAddress(); }), 56);
  EXPECT_TRUE(relay3->styleSheet().contains("#00ff00"));
  power->click();
  EXPECT_FALSE(server->WithModel([](Pcf8574Model& m) { return m.Powered(); }));
  EXPECT_TRUE(relay3->styleSheet().contains("#ff0000"));
}

TEST(BoardWindowTest, ShowsEveryTextAsItIs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The socket path comes from the command line and is shown in the window.
  const std::string path = dir.filePath("<b>x<i>&lt;.sock").toStdString();
  BoardServer server(path);
  std::string error;
  // On failure Start fills `error`, which is printed with the assertion.
  ASSERT_TRUE(server.Start(&error)) << error;
  BoardWindow window(server);
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (QLabel* label : labels)
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << " " << label->text().toStdString();
  auto* socket = window.findChild<QLabel*>("SocketPath");
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->text().toStdString(), path);
}

// The offscreen platform lets the program run without a display. The first output line names the
// socket; terminate sends SIGTERM, after which the program must exit with code 0 and remove the
// socket file.
TEST(BoardProgramTest, StartsHeadlessAndServesTheGivenSocket) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("b.sock");
  QProcess board;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  board.setProcessEnvironment(env);
  board.start(KONTAVO_BOARD_PROGRAM, {socket});
  ASSERT_TRUE(board.waitForStarted(5000));
  ASSERT_TRUE(board.waitForReadyRead(10000));
  EXPECT_EQ(board.readLine().trimmed(), ("Kontavo_Board serving " + socket).toUtf8());
  RawClient client(socket.toStdString());
  EXPECT_EQ(client.Line(), board_wire::kBoardReady);
  board.terminate();
  EXPECT_TRUE(board.waitForFinished(5000));
  EXPECT_EQ(board.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(socket));
}

}  // namespace
}  // namespace kontavo::sim
