#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

struct QuitSignalCase {
  int signal;
  const char* name;
};

class QuitSignalTest : public ::testing::TestWithParam<QuitSignalCase> {};

// The controller writes konf.ini at its orderly end; its appearance shows that the close path ran.
TEST_P(QuitSignalTest, ClosesThroughTheWindowWithStatusZero) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // COM 1 points to a device that does not exist, so no real port is touched.
  ASSERT_TRUE(QFile::link(dir.filePath("no-such-device"), dir.filePath("com1")));
  QProcess program;
  program.setWorkingDirectory(dir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(KONTAVO_I2C_BINARY, {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QThread::msleep(1500);  // let the window come up and the timers run
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("konf.ini")));

  ::kill(static_cast<pid_t>(program.processId()), GetParam().signal);
  ASSERT_TRUE(program.waitForFinished(15000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QFile::exists(dir.filePath("konf.ini")));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest,
                         ::testing::Values(QuitSignalCase{SIGTERM, "SIGTERM"}, QuitSignalCase{SIGINT, "SIGINT"},
                                           QuitSignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
