// The Debian package built from this tree with CPack: its files, dependencies and lintian's
// verdict, the desktop launcher, and the service unit with the controller run the way the unit
// runs it (systemd does not run on the test machines, so the test plays its part).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

// Outcome of one command. exitCode stays -1 when the command cannot start, times out or is ended
// by a signal, so no check for 0 or 2 passes then.
struct Result {
  int exitCode = -1;
  QByteArray out, err;
};

// Runs one command to its end, with up to 10 s to start and timeoutMs to finish, 2 min by default.
// On a start failure or timeout, err holds a message and out stays empty.
Result RunCommand(const QString& program, const QStringList& args, int timeoutMs = 120000,
           const QString& workingDir = {}) {
  QProcess p;
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.start(program, args);
  Result r;
  if (!p.waitForStarted(10000)) {
    r.err = "cannot start " + program.toUtf8();
    return r;
  }
  if (!p.waitForFinished(timeoutMs)) {
    // A command that runs over its time is killed and reaped before returning, so the QProcess is
    // not destroyed while the child still runs.
    p.kill();
    p.waitForFinished(5000);
    r.err = program.toUtf8() + " timed out";
    return r;
  }
  // The exit code of a crash means nothing, so a crash is reported as -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// A file that is missing or cannot be opened reads as empty, the same as an empty file.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The package, built once for every test of this program, and unpacked beside it.
struct Package {
  // Removed with everything in it when the Package is deleted at the end of main.
  QTemporaryDir dir;
  // deb is the one built package file and root the folder it was unpacked to; error stays empty
  // unless a build step failed.
  QString deb, root, error;
};
// Built by the first SetUp and kept for the life of the process.
Package* package = nullptr;

// On any failure only error is set and the function returns. package stays non-null, so later
// tests do not build again and all fail with the same message.
void BuildPackage() {
  package = new Package;
  if (!package->dir.isValid()) {
    package->error = "no temporary folder";
    return;
  }
  // The string literals join the build folder with the config file name; -B puts the .deb under
  // out.
  const Result cpack = RunCommand(KONTAVO_CPACK, {"--config", KONTAVO_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB",
                                          "-B", package->dir.filePath("out")});
  const QStringList debs = QDir(package->dir.filePath("out")).entryList({"*.deb"}, QDir::Files);
  // Exactly one .deb must appear; with none or several, no single file can be tested.
  if (cpack.exitCode != 0 || debs.size() != 1) {
    package->error = "cpack failed: " + QString::fromUtf8(cpack.out + cpack.err);
    return;
  }
  package->deb = package->dir.filePath("out/" + debs.first());
  package->root = package->dir.filePath("root");
  // Unpacks the data files without installing them, so the paths from Installed point into root.
  const Result unpack = RunCommand("dpkg-deb", {"-x", package->deb, package->root});
  if (unpack.exitCode != 0) package->error = "dpkg-deb -x failed: " + QString::fromUtf8(unpack.err);
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!package) BuildPackage();
    ASSERT_TRUE(package->error.isEmpty()) << package->error.toStdString();
  }
  // For example, /usr/bin/Kontavo_i2c becomes root + /usr/bin/Kontavo_i2c.
  static QString Installed(const QString& path) { return package->root + path; }
  static QString Field(const char* name) {
    // simplified() drops the trailing newline and joins the continuation lines of a long field
    // into one line.
    return QString::fromUtf8(RunCommand("dpkg-deb", {"-f", package->deb, name}).out).simplified();
  }
};

TEST_F(PackageTest, HoldsTheProgramsDesktopEntriesIconsAndUnit) {
  const Result listing = RunCommand("dpkg-deb", {"-c", package->deb});
  ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
  const QStringList wanted = {
      "./usr/bin/Kontavo_i2c", "./usr/bin/Kontavo_Remote", "./usr/bin/Kontavo_Board", "./usr/bin/Kontavo_Mqtt",
      "./lib/systemd/system/kontavo-mqtt.service", "./usr/libexec/kontavo/kontavo-start",
      "./usr/share/applications/kontavo-i2c.desktop", "./usr/share/applications/kontavo-remote.desktop",
      "./usr/share/applications/kontavo-board.desktop",
      "./usr/share/icons/hicolor/scalable/apps/kontavo-i2c.svg",
      "./usr/share/icons/hicolor/scalable/apps/kontavo-remote.svg",
      "./usr/share/icons/hicolor/scalable/apps/kontavo-board.svg",
      "./lib/systemd/system/kontavo.service", "./usr/share/doc/kontavo/copyright"};
  // Each listing line ends with its path, so a space before and a newline after match only the
  // whole path, not a longer one that merely contains it.
  for (const QString& path : wanted)
    EXPECT_TRUE(listing.out.contains(" " + path.toUtf8() + "\n")) << path.toStdString();
  for (const char* program : {"Kontavo_i2c", "Kontavo_Remote", "Kontavo_Board", "Kontavo_Mqtt"}) {
    const QFileInfo info(Installed(QString("/usr/bin/") + program));
    EXPECT_TRUE(info.isExecutable()) << program;
    // Stripped ELF programs, as the package ships them.
    const Result file = RunCommand("file", {"-b", info.filePath()});
    // file -b reports "not stripped" for unstripped programs, which also contains "stripped",
    // hence the third test.
    EXPECT_TRUE(file.out.startsWith("ELF") && file.out.contains("stripped") && !file.out.contains("not stripped"))
        << file.out.toStdString();
  }
  // Each menu entry starts its program through the packaged launcher and names a packaged icon.
  for (const char* name : {"kontavo-i2c", "kontavo-remote", "kontavo-board"}) {
    const QString entry = QString::fromUtf8(ReadFile(Installed(QString("/usr/share/applications/") + name + ".desktop")));
    // The Exec line must hold exactly two words, the launcher and one argument; MultilineOption
    // lets ^ and $ match at each line.
    const auto exec = QRegularExpression("^Exec=(\\S+) (\\S+)$", QRegularExpression::MultilineOption).match(entry);
    ASSERT_TRUE(exec.hasMatch()) << name;
    EXPECT_EQ(exec.captured(1), "/usr/libexec/kontavo/kontavo-start");
    // The argument is a program name that must be executable under the unpacked /usr/bin.
    EXPECT_TRUE(QFileInfo(Installed("/usr/bin/" + exec.captured(2))).isExecutable()) << name;
    // Newlines on both sides keep a longer icon name from passing.
    EXPECT_TRUE(entry.contains(QString("\nIcon=%1\n").arg(name))) << name;
    const Result validate = RunCommand("desktop-file-validate", {Installed(QString("/usr/share/applications/") + name + ".desktop")});
    EXPECT_EQ(validate.exitCode, 0) << validate.err.toStdString();
    // A zero exit alone would let printed hints through, so the output must be empty too.
    EXPECT_EQ(validate.out, "") << validate.out.toStdString();
  }
}

TEST_F(PackageTest, DeclaresTheRuntimeLibrariesFromDebian) {
  EXPECT_EQ(Field("Package"), "kontavo");
  EXPECT_EQ(Field("Version"), KONTAVO_VERSION "-1");
  const QString depends = Field("Depends");
  // Each name must stand as a whole entry, after the start or ", " and before " (", "," or the
  // end, so libc6 does not match libc6-dev. escape() keeps the + of libstdc++6 literal.
  for (const char* dependency : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                                 "libqt6serialport6", "libsodium23", "libc6", "libstdc++6", "adduser"})
    EXPECT_TRUE(QRegularExpression(QString("(^|, )%1( \\(|,|$)").arg(QRegularExpression::escape(dependency)))
                    .match(depends).hasMatch())
        << dependency << " missing in: " << depends.toStdString();
  // Nothing of Qt or libsodium travels inside the package.
  const Result listing = RunCommand("dpkg-deb", {"-c", package->deb});
  // Any .so in the listing would mean a library is bundled in the package.
  EXPECT_FALSE(listing.out.contains(".so")) << listing.out.toStdString();
  const Result control = RunCommand("dpkg-deb", {"-I", package->deb});
  // dpkg-deb -I lists the control members, so this checks that the package carries a postinst
  // script.
  EXPECT_TRUE(control.out.contains(" postinst ")) << control.out.toStdString();
}

TEST_F(PackageTest, LintianReportsNoErrorsOrWarnings) {
  // --fail-on makes lintian exit non-zero on any error or warning tag; it gets 3 min.
  const Result lintian = RunCommand("lintian", {"--fail-on", "error,warning", package->deb}, 180000);
  EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
  // Lines starting with E: or W: are error and warning tags, checked as well as the exit code.
  EXPECT_FALSE(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)
                   .match(QString::fromUtf8(lintian.out))
                   .hasMatch())
      << lintian.out.toStdString();
}

// The launcher from the menu: the program's working folder is made under the data folder.
struct LauncherCase {
  const char* name;
  const char* xdgDataHome;  // nullptr: unset; a leading "~" stands for the case's HOME
  const char* expectedFolder;
};

class LauncherTest : public PackageTest, public ::testing::WithParamInterface<LauncherCase> {};

TEST_P(LauncherTest, StartsTheProgramInItsOwnDataFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const LauncherCase& c = GetParam();
  // HOME is a fresh temporary folder so the data folder lands there, and offscreen lets the Qt
  // program start without a display. XDG_DATA_HOME is removed first so the outer environment
  // cannot leak into the cases.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("XDG_DATA_HOME");
  if (c.xdgDataHome) env.insert("XDG_DATA_HOME", QString(c.xdgDataHome).replace("~", home.path()));
  const QString folder = QString(c.expectedFolder).replace("~", home.path());

  QProcess board;
  board.setProcessEnvironment(env);
  board.setWorkingDirectory(home.path());
  board.start(Installed("/usr/libexec/kontavo/kontavo-start"), {"Kontavo_Board"});
  ASSERT_TRUE(board.waitForStarted(10000));
  // The first line of output shows the board is up; on a timeout, its stderr is shown.
  ASSERT_TRUE(board.waitForReadyRead(10000)) << board.readAllStandardError().toStdString();
  EXPECT_TRUE(board.readLine().startsWith("Kontavo_Board serving"));
  // The board makes its socket in the folder it runs in.
  EXPECT_TRUE(QFileInfo::exists(folder + "/kontavo-board.sock")) << folder.toStdString();
  ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
  // After SIGTERM the board must end within 10 s with code 0.
  EXPECT_TRUE(board.waitForFinished(10000));
  EXPECT_EQ(board.exitCode(), 0);
}

// An empty or relative XDG_DATA_HOME falls back to ~/.local/share, like an unset one. The lambda
// names each case after its name field, as in
// DataFolders/LauncherTest.StartsTheProgramInItsOwnDataFolder/Set.
INSTANTIATE_TEST_SUITE_P(
    DataFolders, LauncherTest,
    ::testing::Values(LauncherCase{"Set", "~/data", "~/data/kontavo/Kontavo_Board"},
                      LauncherCase{"Unset", nullptr, "~/.local/share/kontavo/Kontavo_Board"},
                      LauncherCase{"Empty", "", "~/.local/share/kontavo/Kontavo_Board"},
                      LauncherCase{"RelativeIsIgnored", "data", "~/.local/share/kontavo/Kontavo_Board"}),
    [](const ::testing::TestParamInfo<LauncherCase>& info) { return std::string(info.param.name); });

TEST_F(PackageTest, LauncherRefusesOtherPrograms) {
  // No argument, a program that is not a packaged one, and a path with ../ must each end with code
  // 2 and usage text on stderr.
  for (const QStringList& args : {QStringList{}, QStringList{"sh"}, QStringList{"../bin/Kontavo_i2c"}}) {
    const Result r = RunCommand(Installed("/usr/libexec/kontavo/kontavo-start"), args, 10000);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.startsWith("usage:")) << r.err.toStdString();
  }
}

// The service unit, its keys as systemd reads them.
class ServiceTest : public PackageTest {
 protected:
  // Reads the unit into a multimap, so repeated keys such as Environment keep every line. Section
  // headers have no =, and comment lines start with #, so both are skipped; the keys of all
  // sections land in one map.
  void SetUp() override {
    PackageTest::SetUp();
    ASSERT_TRUE(work_.isValid());
    const QString text = QString::fromUtf8(ReadFile(Installed("/lib/systemd/system/kontavo.service")));
    for (const QString& line : text.split('\n'))
      if (const int eq = line.indexOf('='); eq > 0 && !line.startsWith('#')) keys_.insert(line.left(eq), line.mid(eq + 1));
    ASSERT_TRUE(keys_.contains("ExecStart")) << text.toStdString();
  }
  // The environment systemd gives the service: its own few variables and the unit's, with the
  // runtime folder %t under the test's folder. The sanitizers' settings pass through.
  QProcessEnvironment UnitEnvironment() {
    // Starts empty instead of from the test's own environment, so only the variables set here
    // reach the controller.
    QProcessEnvironment env;
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("HOME", work_.filePath("home"));
    const QProcessEnvironment outside = QProcessEnvironment::systemEnvironment();
    for (const QString& name : outside.keys())
      if (name.endsWith("SAN_OPTIONS")) env.insert(name, outside.value(name));
    // All Environment values are joined and split at spaces into NAME=value assignments, and the
    // specifier %t becomes the test's run folder.
    for (const QString& assignment : keys_.values("Environment").join(' ').split(' ', Qt::SkipEmptyParts)) {
      const int eq = assignment.indexOf('=');
      env.insert(assignment.left(eq), QString(assignment.mid(eq + 1)).replace("%t", work_.filePath("run")));
    }
    return env;
  }
  void StartController() {
    controller_ = std::make_unique<QProcess>();
    // Stands for the unit's WorkingDirectory, which SystemdAcceptsTheUnit checks is
    // /var/lib/kontavo.
    controller_->setWorkingDirectory(work_.filePath("var-lib-kontavo"));
    controller_->setProcessEnvironment(UnitEnvironment());
    // Runs in the child before the program starts, so each file the controller creates gets no
    // group write and no access for others.
    controller_->setChildProcessModifier([] { ::umask(027); });
    // ExecStart is an absolute path, which is read under the unpacked tree.
    controller_->start(Installed(keys_.value("ExecStart")), {});
    ASSERT_TRUE(controller_->waitForStarted(10000));
  }
  // What `systemctl stop` does: the unit's KillSignal, then at most TimeoutStopSec to end.
  void StopController() {
    // Only SIGTERM is played here, so the unit must name it.
    ASSERT_EQ(keys_.value("KillSignal"), "SIGTERM");
    ::kill(static_cast<pid_t>(controller_->processId()), SIGTERM);
    // toInt() yields 0 for a missing key or for a value with a unit such as 30s, and the next
    // check rejects that.
    const int timeoutMs = keys_.value("TimeoutStopSec").toInt() * 1000;
    ASSERT_GT(timeoutMs, 0);
    ASSERT_TRUE(controller_->waitForFinished(timeoutMs));
    // Both checks together mean the controller ended on its own after SIGTERM instead of being
    // killed by it.
    EXPECT_EQ(controller_->exitStatus(), QProcess::NormalExit) << controller_->readAllStandardError().toStdString();
    EXPECT_EQ(controller_->exitCode(), 0) << controller_->readAllStandardError().toStdString();
  }
  // Polls the board's output in 100 ms steps until the deadline. Lines before the match are
  // consumed and dropped, so the next wait reads only later lines.
  bool WaitForBoardLine(const QByteArray& want, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      board_.waitForReadyRead(100);
      while (board_.canReadLine())
        if (board_.readLine().trimmed() == want) return true;
    }
    return false;
  }
  void TearDown() override {
    // Kills whichever of the two is still running after a failed test; controller_ is null if no
    // start was reached.
    for (QProcess* p : {controller_.get(), &board_})
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }

  // Stands for the system paths: home, run for %t, var-lib-kontavo and the board's socket.
  QTemporaryDir work_;
  QMultiMap<QString, QString> keys_;
  QProcess board_;
  std::unique_ptr<QProcess> controller_;
};

TEST_F(ServiceTest, SystemdAcceptsTheUnit) {
  // The program is looked up where the package was unpacked; every other key is checked as shipped.
  QString unit = QString::fromUtf8(ReadFile(Installed("/lib/systemd/system/kontavo.service")));
  // Only an ExecStart with an absolute path at the start of a line is rewritten; the newline in
  // front means it cannot be the file's first line.
  unit.replace("\nExecStart=/", "\nExecStart=" + package->root + "/");
  QFile copy(work_.filePath("kontavo.service"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(unit.toUtf8());
  copy.close();
  // --man=no skips checking the man pages the unit names; the check runs in the work folder with
  // 60 s to finish.
  const Result verify = RunCommand("systemd-analyze", {"verify", "--man=no", copy.fileName()}, 60000, work_.path());
  EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
  // Unknown keys and bad values are only warnings, so any word from the check is a finding.
  EXPECT_EQ(verify.out + verify.err, "");

  EXPECT_EQ(keys_.value("ExecStart"), "/usr/bin/Kontavo_i2c");
  EXPECT_EQ(keys_.value("WorkingDirectory"), "/var/lib/kontavo");
  EXPECT_EQ(keys_.value("User"), "kontavo");
  EXPECT_EQ(keys_.value("SupplementaryGroups"), "dialout");
  EXPECT_EQ(keys_.value("Restart"), "on-failure");
  EXPECT_TRUE(keys_.value("Environment").split(' ').contains("QT_QPA_PLATFORM=offscreen"));
}

// A configuration with relay 1 in "IF  K1" (mode 2) and everything else at rest.
QByteArray ConfigurationWithRelay1FollowingK1() {
  // 314 CRLF lines in all: 3 leading values, then 107 integers, 108 reals, 60 integers and 36
  // reals, with the loop variable counting file lines from 1.
  QByteArray text = "1\r\n32\r\n2\r\n";
  for (int line = 4; line <= 110; ++line) text += "0\r\n";
  for (int line = 111; line <= 218; ++line) text += " 0.00000000000000E+0000\r\n";
  for (int line = 219; line <= 278; ++line) text += "0\r\n";
  for (int line = 279; line <= 314; ++line) text += " 0.00000000000000E+0000\r\n";
  return text;
}

// The file without the running values of the six seconds counters, which every start replaces.
QByteArray WithoutCounters(const QByteArray& config) {
  QList<QByteArray> lines = config.split('\n');
  for (int relay = 0; relay < 6 && 221 + 4 * relay < lines.size(); ++relay) lines[221 + 4 * relay] = "counter";
  return lines.join('\n');
}

TEST_F(ServiceTest, StopWritesBothFilesAndARestartKeepsTheSettings) {
  const QDir state(work_.filePath("var-lib-kontavo"));
  ASSERT_TRUE(QDir().mkpath(state.path()));
  ASSERT_TRUE(QDir().mkpath(work_.filePath("run/kontavo")));
  ASSERT_TRUE(QDir().mkpath(work_.filePath("home")));
  // com1 in the state folder points at the socket path that the board creates when it starts.
  ASSERT_TRUE(QFile::link(work_.filePath("board.sock"), state.filePath("com1")));
  const QByteArray konf = "relays.dat\r\n\r\n26535\r\nLicht\r\nPumpe\r\nHeiz\r\nLuft\r\nTor\r\nAlarm\r\nTuer\r\nFenst\r\n0\r\n";
  {
    QFile config(state.filePath("relays.dat"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(ConfigurationWithRelay1FollowingK1());
    QFile ini(state.filePath("konf.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(konf);
  }

  QProcessEnvironment boardEnv = QProcessEnvironment::systemEnvironment();
  boardEnv.insert("QT_QPA_PLATFORM", "offscreen");
  board_.setProcessEnvironment(boardEnv);
  // The board here is the build's own program, not the packaged one, and it serves on the socket
  // that com1 points to.
  board_.start(KONTAVO_BOARD_BINARY, {"--log", "--k1-closed", work_.filePath("board.sock")});
  ASSERT_TRUE(board_.waitForStarted(10000));
  ASSERT_TRUE(board_.waitForReadyRead(10000));
  ASSERT_TRUE(board_.readLine().startsWith("Kontavo_Board serving"));

  // First run: relay 1 starts released and then follows the closed K1, so the configuration was read.
  ASSERT_NO_FATAL_FAILURE(StartController());
  ASSERT_TRUE(WaitForBoardLine("W 64+ 192+", 15000)) << controller_->readAllStandardError().toStdString();
  ASSERT_TRUE(WaitForBoardLine("W 64+ 193+", 15000)) << controller_->readAllStandardError().toStdString();
  ASSERT_NO_FATAL_FAILURE(StopController());
  const QByteArray configAfterFirst = ReadFile(state.filePath("relays.dat"));
  const QByteArray konfAfterFirst = ReadFile(state.filePath("konf.ini"));
  // Apart from the six counter lines, relays.dat must come back as the test wrote it, and konf.ini
  // must match byte for byte.
  EXPECT_EQ(WithoutCounters(configAfterFirst), WithoutCounters(ConfigurationWithRelay1FollowingK1()));
  EXPECT_EQ(konfAfterFirst, konf);

  // `systemctl restart`: the same unit started again finds its settings as it left them.
  // The board may still print lines of the first run; a fresh controller first writes 192.
  ASSERT_NO_FATAL_FAILURE(StartController());
  ASSERT_TRUE(WaitForBoardLine("W 64+ 192+", 15000)) << controller_->readAllStandardError().toStdString();
  ASSERT_TRUE(WaitForBoardLine("W 64+ 193+", 15000)) << controller_->readAllStandardError().toStdString();
  ASSERT_NO_FATAL_FAILURE(StopController());
  // The second run is compared with the files the first run left.
  EXPECT_EQ(WithoutCounters(ReadFile(state.filePath("relays.dat"))), WithoutCounters(configAfterFirst));
  EXPECT_EQ(ReadFile(state.filePath("konf.ini")), konf);
}

}  // namespace

int main(int argc, char** argv) {
  // Gives QProcess and the other Qt classes an application object for the whole run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Deleting the package removes its temporary folder before exit; if no PackageTest ran, package
  // is null and the delete does nothing.
  delete package;
  return status;
}
