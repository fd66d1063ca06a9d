// Kontavo_Remote as a process in its own working folder: quit signals end it in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

class ClientProcess {
 public:
  ClientProcess() {
    EXPECT_TRUE(dir_.isValid());
    program_.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program_.setProcessEnvironment(env);
  }
  ~ClientProcess() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QProcess& Program() { return program_; }
  bool Start() {
    program_.start(KONTAVO_REMOTE_BINARY, {});
    return program_.waitForStarted(10000);
  }
  void Signal(int sig) { ::kill(static_cast<pid_t>(program_.processId()), sig); }
  void PutIni(const QByteArray& bytes) {
    QFile f(Path("remote.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Ini() {
    QFile f(Path("remote.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

 private:
  QTemporaryDir dir_;
  QProcess program_;
};

struct QuitSignalCase {
  int signal;
  const char* name;
};

class ClientQuitSignalTest : public ::testing::TestWithParam<QuitSignalCase> {};

TEST_P(ClientQuitSignalTest, ClosesThroughTheWindowWritingTheListWithStatusZero) {
  ClientProcess c;
  c.PutIni("b.example\na.example\n");
  ASSERT_TRUE(c.Start());
  QThread::msleep(1000);  // let the window come up
  ASSERT_EQ(c.Program().state(), QProcess::Running);
  c.Signal(GetParam().signal);
  ASSERT_TRUE(c.Program().waitForFinished(15000));
  EXPECT_EQ(c.Program().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(c.Program().exitCode(), 0) << c.Program().readAllStandardError().toStdString();
  EXPECT_EQ(c.Ini(), "a.example\r\nb.example\r\n");
}

// Blocked in the child until the program's first moment, the signal arrives long before the
// window exists; it is kept until then, and the first start's open-error box does not stop it.
TEST_P(ClientQuitSignalTest, ASignalAtTheFirstMomentClosesInOrderAfterStartUp) {
  ClientProcess c;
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
  EXPECT_EQ(c.Program().exitCode(), 0);
  EXPECT_TRUE(c.Ini().startsWith(QByteArray("\r\n").repeated(50) + "127.0.0.1\r\n")) << "the designed list";
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientQuitSignalTest,
                         ::testing::Values(QuitSignalCase{SIGTERM, "SIGTERM"}, QuitSignalCase{SIGINT, "SIGINT"},
                                           QuitSignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody may be there to answer a box: the error goes to standard error, and a service
// manager learns from the exit status that the list was not written.
TEST(ClientFailedWriteTest, ASignalCloseThatCannotWriteTheListReportsOnStandardError) {
  ClientProcess c;
  ASSERT_TRUE(QDir(c.Path(".")).mkdir("remote.ini"));
  ASSERT_TRUE(c.Start());
  QThread::msleep(1000);
  c.Signal(SIGTERM);
  ASSERT_TRUE(c.Program().waitForFinished(15000)) << "the window must close all the same";
  EXPECT_EQ(c.Program().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(c.Program().exitCode(), 1);
  EXPECT_TRUE(c.Program().readAllStandardError().contains("Datei remote.ini kann nicht erstellt werden"));
}

}  // namespace
