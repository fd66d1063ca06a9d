// The real parts together: the simulated board and the controller with its server on run as
// processes in a temporary folder; the client's window runs in this process and is driven
// through its object names.
#include <signal.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "client_window_fixture.h"

namespace {

QProcessEnvironment Offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

quint16 FreePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

class ClientSystemTest : public ClientWindowTest {
 protected:
  void SetUp() override {
    ClientWindowTest::SetUp();
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    // konf.ini: no configuration file yet, a plain password (hashed when read), the server's
    // port, relay and input names, and the remote switch on.
    QFile konf(dir_.filePath("konf.ini"));
    ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
    konf.write("\r\ngeheim\r\n" + QByteArray::number(port_) + "\r\nR1\r\nR2\r\nR3\r\nR4\r\nR5\r\nR6\r\nK1\r\nK2\r\n1\r\n");
    konf.close();
    ASSERT_TRUE(QFile::link("board.sock", dir_.filePath("com1")));
    PutIni("127.0.0.1\r\n");
    for (QProcess* p : {&board_, &controller_}) {
      p->setWorkingDirectory(dir_.path());
      p->setProcessEnvironment(Offscreen());
    }
  }
  void TearDown() override {
    for (QProcess* p : {&controller_, &board_})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    ClientWindowTest::TearDown();
  }

  void StartBoardAndController(const char* controller = KONTAVO_I2C_BINARY) {
    board_.start(KONTAVO_BOARD_BINARY, {"--log", "board.sock"});
    ASSERT_TRUE(board_.waitForStarted(10000));
    ASSERT_TRUE(board_.waitForReadyRead(10000));
    ASSERT_TRUE(board_.readLine().startsWith("Kontavo_Board serving"));
    controller_.start(controller, {});
    ASSERT_TRUE(controller_.waitForStarted(10000));
    ASSERT_TRUE(WaitForBoardLine("W 64+ 192+", 10000)) << "the controller drives the board";
  }
  // Collects the board's transaction lines, letting this process's events run, until `want`
  // appears or the time is up.
  bool WaitForBoardLine(const QByteArray& want, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QTest::qWait(20);
      while (board_.canReadLine() || board_.waitForReadyRead(0)) {
        if (!board_.canReadLine()) break;
        if (board_.readLine().trimmed() == want) return true;
      }
    }
    return false;
  }
  // Clicks "connect" until the controller's server greets (it may still be starting).
  void ConnectUntilGreeted() {
    PortField()->setText(QString::number(port_));
    QDialog* password = Dialog("Form3");
    QDialog* error = Dialog("Form4");
    QDeadlineTimer deadline(15000);
    while (!password->isVisible() && !deadline.hasExpired()) {
      if (error->isVisible()) QTest::mouseClick(Child<QPushButton>(error, "Button1"), Qt::LeftButton);
      QTest::mouseClick(Button("Button2"), Qt::LeftButton);
      (void)QTest::qWaitFor([&] { return password->isVisible() || error->isVisible(); }, 2000);
    }
    ASSERT_TRUE(password->isVisible()) << "the controller's server never greeted";
    EXPECT_EQ(StatusText(), "connecting");
  }
  void LogIn() {
    ConnectUntilGreeted();
    QDialog* password = Dialog("Form3");
    Child<QLineEdit>(password, "Edit1")->setText("geheim");
    QTest::mouseClick(Child<QPushButton>(password, "Button1"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "connected"; }, 10000)) << StatusText().toStdString();
  }

  quint16 port_ = 0;
  QProcess board_, controller_;
};

TEST_F(ClientSystemTest, LogsInPollsAndSwitchesRelay3OnTheBoard) {
  StartBoardAndController();
  Open();
  LogIn();
  // Both inputs open and no relay in: the controller's state is 192.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ReceivedStatus() == 192; }, 10000)) << form_->ReceivedStatus();
  EXPECT_EQ(Colour(Label("Label5")), QColor(255, 0, 0));
  EXPECT_EQ(Colour(Label("Label9")), QColor(255, 0, 0));

  QTest::mouseClick(Button("Button5"), Qt::LeftButton);
  EXPECT_EQ(form_->ReceivedStatus(), 196);
  EXPECT_TRUE(WaitForBoardLine("W 64+ 196+", 10000)) << "relay 3 on the board";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Colour(Label("Label5")) == QColor(0, 255, 0); }, 10000))
      << "the next poll shows relay 3 pulled in";

  QTest::mouseClick(Button("Button5"), Qt::LeftButton);
  EXPECT_TRUE(WaitForBoardLine("W 64+ 192+", 10000)) << "and released again";

  // The controller ends: its server closes the connection, which the client shows quietly.
  ::kill(static_cast<pid_t>(controller_.processId()), SIGTERM);
  ASSERT_TRUE(controller_.waitForFinished(15000));
  EXPECT_EQ(controller_.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 10000));
  EXPECT_FALSE(Child<QTimer>(form_.get(), "Timer1")->isActive());
  QTest::qWait(100);
  EXPECT_FALSE(Dialog("Form4")->isVisible());
}

// The controller's user clears "Remote" while the client is logged in: the next poll is
// answered "nolegal", the client leaves, and the server closes at the tick after that.
TEST_F(ClientSystemTest, ClearingRemoteInTheControllerEndsTheConnectionInOrder) {
  StartBoardAndController(KONTAVO_CONTROLLER_DRIVER);
  Open();
  LogIn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ReceivedStatus() == 192; }, 10000));

  controller_.write("click CheckBox7\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 10000));
  EXPECT_EQ(Colour(StatusLabel("Label2")), QColor(255, 0, 255));
  EXPECT_FALSE(Child<QTimer>(form_.get(), "Timer1")->isActive());
  EXPECT_FALSE(Dialog("Form4")->isVisible());

  // Within about a second after the client left, the server no longer listens.
  bool closed = false;
  for (QDeadlineTimer deadline(5000); !closed && !deadline.hasExpired(); QTest::qWait(100)) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port_);
    closed = !probe.waitForConnected(1000);
  }
  EXPECT_TRUE(closed) << "the server still listens";
  EXPECT_EQ(controller_.state(), QProcess::Running);
}

TEST_F(ClientSystemTest, WrongPasswordIsRefusedByTheController) {
  StartBoardAndController();
  Open();
  ConnectUntilGreeted();
  QDialog* password = Dialog("Form3");
  Child<QLineEdit>(password, "Edit1")->setText("falsch");
  QTest::mouseClick(Child<QPushButton>(password, "Button1"), Qt::LeftButton);
  // The answer is "nolegal", so the client goes back to disconnected by its own close.
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 10000));
  EXPECT_FALSE(Dialog("Form4")->isVisible());
}

}  // namespace
