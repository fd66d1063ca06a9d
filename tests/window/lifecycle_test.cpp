#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A controller process in its own temporary working folder, COM 1 pointing to a device that
// does not exist, so no real port is touched.
class ControllerProcess {
 public:
  ControllerProcess() {
    EXPECT_TRUE(dir_.isValid());
    EXPECT_TRUE(QFile::link(dir_.filePath("no-such-device"), dir_.filePath("com1")));
    program_.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program_.setProcessEnvironment(env);
  }
  ~ControllerProcess() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QProcess& Program() { return program_; }
  bool Start() {
    program_.start(KONTAVO_I2C_BINARY, {});
    return program_.waitForStarted(10000);
  }
  void Signal(int sig) { ::kill(static_cast<pid_t>(program_.processId()), sig); }
  QByteArray Errors() { return program_.readAllStandardError(); }

 private:
  QTemporaryDir dir_;
  QProcess program_;
};

struct QuitSignalCase {
  int signal;
  const char* name;
};

class QuitSignalTest : public ::testing::TestWithParam<QuitSignalCase> {};

// The controller writes konf.ini at its orderly end; its appearance shows that the close path ran.
TEST_P(QuitSignalTest, ClosesThroughTheWindowWithStatusZero) {
  ControllerProcess c;
  ASSERT_TRUE(c.Start());
  QThread::msleep(1500);  // let the window come up and the timers run
  ASSERT_EQ(c.Program().state(), QProcess::Running) << c.Errors().toStdString();
  EXPECT_FALSE(QFile::exists(c.Path("konf.ini")));

  c.Signal(GetParam().signal);
  ASSERT_TRUE(c.Program().waitForFinished(15000));
  EXPECT_EQ(c.Program().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(c.Program().exitCode(), 0);
  EXPECT_TRUE(QFile::exists(c.Path("konf.ini")));
}

// The signal is blocked in the child until the program's first moment, so it arrives exactly
// then, long before the window exists: it is kept until start-up is complete, and the close
// writes back what start-up read.
TEST_P(QuitSignalTest, ASignalAtTheFirstMomentClosesInOrderAfterStartUp) {
  ControllerProcess c;
  {
    QFile konf(c.Path("konf.ini"));
    ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
    konf.write("kontavo.dat\r\n\r\n26535\r\nPumpe\r\nR2\r\nR3\r\nR4\r\nR5\r\nR6\r\nTuer\r\nFenster\r\n0\r\n");
  }
  const int sig = GetParam().signal;
  c.Program().setChildProcessModifier([sig] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
  });
  ASSERT_TRUE(c.Start());
  c.Signal(sig);
  ASSERT_TRUE(c.Program().waitForFinished(15000)) << "the signal was not taken";
  EXPECT_EQ(c.Program().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(c.Program().exitCode(), 0) << c.Errors().toStdString();
  QFile konf(c.Path("konf.ini"));
  ASSERT_TRUE(konf.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = konf.readAll().split('\n');
  ASSERT_GE(lines.size(), 11);
  EXPECT_EQ(lines[3], "Pumpe\r");
  EXPECT_EQ(lines[10], "Fenster\r");
  EXPECT_TRUE(QFile::exists(c.Path("kontavo.dat")));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitSignalCase{SIGTERM, "SIGTERM"}, QuitSignalCase{SIGINT, "SIGINT"},
                                           QuitSignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service manager must learn that the end could not save: a folder stands where a file goes.
class FailedSaveTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FailedSaveTest, ASignalCloseThatCannotWriteAFileEndsWithAFailureStatus) {
  ControllerProcess c;
  if (QString(GetParam()) != "konf.ini") {
    QFile konf(c.Path("konf.ini"));
    ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
    konf.write(QByteArray(GetParam()) + "\r\n");
  }
  ASSERT_TRUE(QDir(c.Path(".")).mkdir(GetParam()));
  ASSERT_TRUE(c.Start());
  QThread::msleep(1000);
  c.Signal(SIGTERM);
  ASSERT_TRUE(c.Program().waitForFinished(15000));
  EXPECT_EQ(c.Program().exitStatus(), QProcess::NormalExit);
  EXPECT_NE(c.Program().exitCode(), 0);
  EXPECT_TRUE(c.Errors().contains("kann nicht erstellt werden"));
}

INSTANTIATE_TEST_SUITE_P(Files, FailedSaveTest, ::testing::Values("konf.ini", "setup.dat"),
                         [](const auto& info) { return std::string(info.param == std::string("konf.ini") ? "SettingsFile" : "ConfigurationFile"); });

}  // namespace
