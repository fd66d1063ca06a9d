/*
 * Runs the built board and controller programs together in one temporary folder, where com1 is a
 * link to the board's socket name so the controller's first port reaches the board. The board is
 * started first and its serving line awaited; the controller is then started, and the test scans
 * the board's output for transaction lines such as "W 64+ 192+" before sending the controller
 * SIGTERM.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "board_run.h"

namespace {

using kontavo::testing::ConfigurationWithRelay1FollowingK1;
using kontavo::testing::Offscreen;

class ControllerBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    board_.setWorkingDirectory(dir_.path());
    board_.setProcessEnvironment(Offscreen());
    controller_.setWorkingDirectory(dir_.path());
    controller_.setProcessEnvironment(Offscreen());
    // The link target is relative, so it resolves inside dir_, where the board, whose working
    // directory is dir_, creates board.sock.
    ASSERT_TRUE(QFile::link("board.sock", dir_.filePath("com1")));
  }
  // Kills whichever program is still running, the controller first.
  void TearDown() override {
    for (QProcess* p : {&controller_, &board_})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  void StartBoard(const QStringList& options) {
    board_.start(KONTAVO_BOARD_BINARY, options + QStringList{"--log", "board.sock"});
    ASSERT_TRUE(board_.waitForStarted(10000));
    ASSERT_TRUE(board_.waitForReadyRead(10000));
    ASSERT_TRUE(board_.readLine().startsWith("Kontavo_Board serving"));
  }
  // Collects the board's transaction lines until `want` appears or the time is up.
  bool WaitForLine(const QByteArray& want, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      board_.waitForReadyRead(100);
      while (board_.canReadLine()) {
        const QByteArray line = board_.readLine().trimmed();
        lines_ << line;
        if (line == want) return true;
      }
    }
    return false;
  }
  void StopController() {
    ::kill(static_cast<pid_t>(controller_.processId()), SIGTERM);
    // The controller must exit within 15 seconds of SIGTERM with code 0.
    ASSERT_TRUE(controller_.waitForFinished(15000));
    EXPECT_EQ(controller_.exitCode(), 0);
  }

  QTemporaryDir dir_;
  QProcess board_, controller_;
  QList<QByteArray> lines_;
};

TEST_F(ControllerBoardTest, WritesTheRelayByteAndReadsTheInputsBack) {
  StartBoard({});
  controller_.start(KONTAVO_I2C_BINARY, {});
  ASSERT_TRUE(controller_.waitForStarted(10000));
  // A write of address byte 64 and data 192, both acknowledged, then a read of address byte 65
  // returning 192, closed by the no-acknowledge.
  ASSERT_TRUE(WaitForLine("W 64+ 192+", 10000)) << lines_.mid(0, 20).join('|').toStdString();
  ASSERT_TRUE(WaitForLine("R 65+ 192-", 2000)) << lines_.mid(0, 20).join('|').toStdString();
  StopController();
}

TEST_F(ControllerBoardTest, ClosedK1PullsInARelayFollowingIt) {
  {
    QFile config(dir_.filePath("relays.dat"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(ConfigurationWithRelay1FollowingK1());
    QFile ini(dir_.filePath("konf.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("relays.dat\r\n");
  }
  StartBoard({"--k1-closed"});
  controller_.start(KONTAVO_I2C_BINARY, {});
  ASSERT_TRUE(controller_.waitForStarted(10000));
  // With K1 closed the inputs read 64, that is 192 with bit 7 pulled low, and the relay byte then
  // becomes 193, setting relay 1.
  ASSERT_TRUE(WaitForLine("R 65+ 64-", 10000)) << lines_.mid(0, 20).join('|').toStdString();
  ASSERT_TRUE(WaitForLine("W 64+ 193+", 3000)) << lines_.mid(0, 20).join('|').toStdString();
  // Exactly eight such reads must come before the write that pulls relay 1 in.
  EXPECT_EQ(lines_.count("R 65+ 64-"), 8);
  StopController();
}

}  // namespace
