// The log of a short run of the real controller against the real simulated board, read from
// its standard error as journald would keep it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "board_run.h"

namespace {

using kontavo::testing::ConfigurationWithRelay1FollowingK1;

// Each test gets its own temporary folder in which both processes run, so the controller finds its
// konf.ini, relays.dat and com1 link there; log_ gathers the controller's standard error for the
// checks and for failure messages.
class SwitchLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QProcessEnvironment env = kontavo::testing::Offscreen();
    // Dropping any inherited QT_LOGGING_RULES lets every kontavo category print whatever the
    // caller's environment holds; the second test adds its own rule back.
    env.remove("QT_LOGGING_RULES");
    for (QProcess* p : {&board_, &controller_}) {
      p->setWorkingDirectory(dir_.path());
      p->setProcessEnvironment(env);
    }
    // The link target is relative, so com1 resolves to board.sock inside this folder and the
    // controller's COM 1 reaches the board's socket.
    ASSERT_TRUE(QFile::link("board.sock", dir_.filePath("com1")));
    // The first test expects relay 1 to switch on once the board starts with K1 closed, so this
    // configuration must tie relay 1 to K1.
    Write("relays.dat", ConfigurationWithRelay1FollowingK1());
    // An old konf.ini with a plain password, which the controller hashes as it reads it.
    Write("konf.ini", "relays.dat\r\nGeheim-4711\r\n26535\r\nLicht\r\nPumpe\r\n\r\n\r\n\r\n\r\nTuer\r\n\r\n0\r\n");
  }
  void TearDown() override {
    // The controller is stopped before the board, the reverse of the start order, and each kill is
    // waited for up to 5 s so that no process is left running in the folder.
    for (QProcess* p : {&controller_, &board_})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Reads the controller's standard error until a line that starts with `want` or the time is up.
  bool WaitForLogLine(const QByteArray& want, int ms) {
    // The deadline bounds the whole wait, while waitForReadyRead(100) returns after at most 100 ms
    // so the deadline is checked again even when the controller prints nothing.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      controller_.waitForReadyRead(100);
      // canReadLine holds back a partial line until its end arrives; each full line is trimmed of
      // its line end and kept in log_, so earlier lines stay available for the order check.
      while (controller_.canReadLine()) {
        log_ << controller_.readLine().trimmed();
        if (log_.back().startsWith(want)) return true;
      }
    }
    return false;
  }
  std::string Log() const { return log_.join('\n').toStdString(); }

  QTemporaryDir dir_;
  QProcess board_, controller_;
  QList<QByteArray> log_;
};

TEST_F(SwitchLogTest, ShortRunLogsStartPortAdapterInputRelayFilesAndEnd) {
  // The board's first output is taken as the sign that it is ready, so the controller does not
  // look for board.sock before the board has put it there.
  board_.start(KONTAVO_BOARD_BINARY, {"--k1-closed", "board.sock"});
  ASSERT_TRUE(board_.waitForStarted(10000));
  ASSERT_TRUE(board_.waitForReadyRead(10000));
  // Set before start so that canReadLine and readLine in WaitForLogLine read standard error rather
  // than standard output.
  controller_.setReadChannel(QProcess::StandardError);
  controller_.start(KONTAVO_I2C_BINARY, {});
  ASSERT_TRUE(controller_.waitForStarted(10000));
  ASSERT_TRUE(WaitForLogLine("kontavo.relay: relay 1 \"Licht\" on", 15000)) << Log();

  ::kill(static_cast<pid_t>(controller_.processId()), SIGTERM);
  ASSERT_TRUE(controller_.waitForFinished(15000));
  EXPECT_EQ(controller_.exitCode(), 0);
  while (controller_.canReadLine()) log_ << controller_.readLine().trimmed();
  // Lines already buffered are drained first; readAllStandardError then takes what is left,
  // including a last line without a line end, and the empty pieces that split leaves are skipped.
  for (const QByteArray& rest : controller_.readAllStandardError().split('\n'))
    if (!rest.trimmed().isEmpty()) log_ << rest.trimmed();

  const QByteArray device = QFile::encodeName(dir_.filePath("board.sock"));
  // In this order; other lines may come between them.
  const QList<QByteArray> expected = {
      "kontavo.app: Kontavo_i2c started in " + QFile::encodeName(dir_.path()),
      "kontavo.persistence: konf.ini read",
      "kontavo.persistence: relays.dat read: COM 1, chip address 32",
      "kontavo.adapter: COM 1 " + device + " opened (simulated board)",
      "kontavo.adapter: adapter answering at address 32",
      "kontavo.relay: relay 1 \"Licht\" off",
      "kontavo.relay: relay 2 \"Pumpe\" off",
      "kontavo.relay: relay 3 off",
      "kontavo.input: input K1 \"Tuer\" closed",
      "kontavo.input: input K2 open",
      "kontavo.relay: relay 1 \"Licht\" on",
      "kontavo.app: SIGTERM received: closing",
      "kontavo.adapter: COM 1 " + device + " closed",
      "kontavo.persistence: relays.dat written",
      "kontavo.persistence: konf.ini written",
      "kontavo.app: Kontavo_i2c ended with status 0",
  };
  // at is the index just after the previous match, so each expected line must appear later than
  // the one before; if "konf.ini read" sits at index 3, the search for the next line starts at 4.
  int at = 0;
  for (const QByteArray& want : expected) {
    int found = at;
    while (found < log_.size() && !log_[found].startsWith(want)) ++found;
    ASSERT_LT(found, log_.size()) << "missing or out of order: " << want.toStdString() << "\n" << Log();
    at = found + 1;
  }
  // Lines were trimmed, so an exact count works; a second "on" line for the same state would make
  // it 2.
  EXPECT_EQ(log_.count("kontavo.relay: relay 1 \"Licht\" on"), 1) << "one line per change";
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const QByteArray& l) { return l.contains("adapter answering"); }), 1)
      << "only on change";
  const QByteArray all = log_.join('\n');
  EXPECT_FALSE(all.contains("Geheim-4711")) << "never a password";
  EXPECT_FALSE(all.contains("argon2")) << "nor its hash";
}

// No board is started here, so board.sock does not exist and the adapter logs "not opened"; the
// rule must silence only kontavo.persistence while kontavo.app still prints its end line.
TEST_F(SwitchLogTest, LoggingRulesSilenceACategory) {
  QProcessEnvironment env = controller_.processEnvironment();
  env.insert("QT_LOGGING_RULES", "kontavo.persistence=false");
  controller_.setProcessEnvironment(env);
  controller_.setReadChannel(QProcess::StandardError);
  controller_.start(KONTAVO_I2C_BINARY, {});
  ASSERT_TRUE(controller_.waitForStarted(10000));
  ASSERT_TRUE(WaitForLogLine("kontavo.adapter: COM 1 " + QFile::encodeName(dir_.filePath("board.sock")) +
                                 " not opened: ",
                             15000))
      << Log();
  ::kill(static_cast<pid_t>(controller_.processId()), SIGTERM);
  ASSERT_TRUE(controller_.waitForFinished(15000));
  // log_ holds what WaitForLogLine read, and readAllStandardError appends whatever came after it.
  const QByteArray all = log_.join('\n') + controller_.readAllStandardError();
  EXPECT_TRUE(all.contains("kontavo.app: Kontavo_i2c ended with status 0")) << all.toStdString();
  EXPECT_FALSE(all.contains("kontavo.persistence")) << all.toStdString();
}

}  // namespace
