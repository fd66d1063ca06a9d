// Load, Save, start-up and close of the main window with real files in a temporary folder.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QRadioButton>
#include <QStringDecoder>
#include <unistd.h>

#include "controller/core/tform1_runtime.h"
#include "controller/persistence/config_file.h"
#include "controller/persistence/settings_file.h"
#include "tests/persistence/time_limit.h"
#include "tests/support/window_fixture.h"

using namespace kontavo;
using namespace std::chrono_literals;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as empty and
// counts 0 line ends.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops any longer earlier content, so only `bytes` remain.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// `start`, then a hole up to 100 GB: no disk space, but far too much to read.
void WriteHugeSparseFile(const QString& path, const QByteArray& start) {
  WriteAll(path, start);
  // truncate lengthens the file to 100 << 30 = 107374182400 bytes; the part after `start` is a
  // hole that reads as zero bytes, and kHugeSize lets the tests show the file was never rewritten.
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100LL << 30), 0);
}

constexpr qint64 kHugeSize = 100LL << 30;

// Form(), Path(), dir_, form_ and errors_ come from WindowFixture; this class adds a scripted file
// dialog and a pattern to write.
class WindowFilesTest : public WindowFixture {
 protected:
  // The next file dialog picks `path`, or is cancelled when it is empty.
  void AnswerDialogWith(const QString& path) {
    // Records the dialog's name, filters, folder and overwrite option before it answers, so a test
    // can check which dialog was shown and how; returning false stands for Cancel.
    Form().execFileDialog = [this, path](QFileDialog& dialog) {
      lastDialog_ = dialog.objectName();
      lastFilters_ = dialog.nameFilters();
      lastDirectory_ = dialog.directory().absolutePath();
      lastAsksBeforeReplacing_ = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
      if (path.isEmpty()) return false;
      dialog.selectFile(path);
      return true;
    };
  }
  // A configuration with recognisable values in every stored cell.
  static void FillPattern(ControllerState& s) {
    // The tests below expect these to come back as "COM  3" and radio item 1.
    s.link.ComNumber = 3;
    s.link.ChipAddress = 56;
    auto& c = s.channels;
    for (int r = 0; r < 6; ++r) {
      for (int b = 0; b < 3; ++b)
        for (int col = 0; col < 6; ++col) {
          // Block 0, column 0 gets 1 + r for rows 0 to 4 and 10 for row 5; block 1, column 0 gets
          // r % 6, which is r; every other cell gets 10 * b + col + r, so b = 2, col = 3, r = 1
          // gives 24.
          c.ChannelIntTable[b][r][col] = b == 0 && col == 0 ? (r == 5 ? 10 : 1 + r) : b == 1 && col == 0 ? r % 6 : 10 * b + col + r;
          // Block 0 gets 45000 + r * 7 + col, so r = 2, col = 1 gives 45015; the other blocks get
          // fractions, so b = 1, r = 2, col = 3 gives 0.123, which is why the restart test
          // compares these with a tolerance.
          c.ChannelTimeTable[b][r][col] = b == 0 ? 45000 + r * 7 + col : (b * 0.1 + r * 0.01 + col * 0.001);
        }
      // Row 1, for example, gets {1, 6, 31, 99}.
      c.SecondsTimerTable[r] = {r % 2, 5 + r, 30 + r, 99};
      for (int w = 0; w < 3; ++w) {
        // Word 0 of block 0 cycles through 0, 1 and 2 by row; the other words are 7 * w.
        c.RandomIntTable[0][r][w] = w == 0 ? r % 3 : 7 * w;
        c.RandomIntTable[1][r][w] = 10 + w + r;
        c.RandomTimeTable[0][r][w] = 0.3 + w * 0.01;
        c.RandomTimeTable[1][r][w] = 0.6 + w * 0.01;
      }
    }
  }
  QString lastDialog_;
  QStringList lastFilters_;
  QString lastDirectory_;
  // Starts true, so a test that never opens a dialog cannot pass the overwrite check by accident.
  bool lastAsksBeforeReplacing_ = true;
};

// With no configuration name, the close writes kontavo.dat with 314 CRLF line ends and records
// that name as the first line of konf.ini.
TEST_F(WindowFilesTest, CloseWithoutConfigurationNameWritesTheDefaultFileAndRecordsIt) {
  Form().FormClose();
  EXPECT_EQ(ReadAll(Path("kontavo.dat")).count("\r\n"), 314);
  EXPECT_TRUE(ReadAll(Path("konf.ini")).startsWith("kontavo.dat\r\n"));
  EXPECT_TRUE(errors_.isEmpty());
}

// The first window reads setup.dat through konf.ini, and its state is copied to `before`; it is
// then closed and dropped, so the second window has only what the close wrote to restore from.
TEST_F(WindowFilesTest, RestartRestoresPortChipAndEverySetting) {
  {
    ControllerState pattern;
    FillPattern(pattern);
    ASSERT_TRUE(WriteConfiguration(Path("setup.dat").toStdString(), pattern).ok);
    WriteAll(Path("konf.ini"), "setup.dat\r\n");
  }
  ControllerState before;
  {
    TForm1& form = Form();
    EXPECT_EQ(form.ComboBox19->currentText(), "COM  3");
    EXPECT_EQ(form.RadioGroup1->itemIndex(), 1);
    EXPECT_EQ(form.state().link.ChipAddress, 56);
    EXPECT_EQ(form.state().link.PortDefinitionText, "Com3:4800,N,8,1");
    EXPECT_EQ(form.ModeList[1]->currentText(), "IF  K1");
    EXPECT_EQ(form.ModeList[5]->currentText(), "Uhr - Steuerung");
    EXPECT_EQ(form.StartAfterEdit[1]->text(), "6");
    before = form.state();
    form.FormClose();
    form_.reset();
  }
  TForm1& again = Form();
  const auto& a = before.channels;
  const auto& b = again.state().channels;
  // sizeof over the whole array makes memcmp cover every block, row and column at once.
  EXPECT_EQ(0, std::memcmp(a.ChannelIntTable, b.ChannelIntTable, sizeof a.ChannelIntTable));
  EXPECT_EQ(0, std::memcmp(a.RandomIntTable, b.RandomIntTable, sizeof a.RandomIntTable));
  for (int blk = 0; blk < 3; ++blk)
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 6; ++col)
        EXPECT_NEAR(a.ChannelTimeTable[blk][r][col], b.ChannelTimeTable[blk][r][col], 1e-9);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(a.SecondsTimerTable[r].start, b.SecondsTimerTable[r].start);
    EXPECT_EQ(a.SecondsTimerTable[r].repeat, b.SecondsTimerTable[r].repeat);
  }
  EXPECT_EQ(again.ComboBox19->currentText(), "COM  3");
  EXPECT_EQ(again.RadioGroup1->itemIndex(), 1);
  EXPECT_TRUE(ReadAll(Path("konf.ini")).startsWith("setup.dat\r\n"));
}

TEST_F(WindowFilesTest, SaveWritesTheChosenFileAndStartsTheAdapter) {
  TForm1& form = Form();
  // Counters set to 40 show whether START ran, since START sets them to 0.
  for (auto& t : form.state().channels.SecondsTimerTable) t.counter = 40;
  AnswerDialogWith(Path("mine.dat"));
  form.Button11Click();
  EXPECT_EQ(lastDialog_, "SaveDialog1");
  EXPECT_EQ(lastFilters_, QStringList({"*.dat (*.dat)", "alle (*)"}));
  EXPECT_EQ(lastDirectory_, QDir::currentPath());
  // Qt's question would show a file name such as "<img src=x>.dat" as markup.
  EXPECT_FALSE(lastAsksBeforeReplacing_);
  // Same 314 line ends as the file the close writes.
  EXPECT_EQ(ReadAll(Path("mine.dat")).count("\r\n"), 314);
  EXPECT_EQ(form.runtime().ConfigFileName, Path("mine.dat").toStdString());
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);  // START ran
}

// Both dialogs are cancelled: status 5 must stay, no name is recorded and no default file appears.
TEST_F(WindowFilesTest, CancelledDialogsChangeNothing) {
  TForm1& form = Form();
  AnswerDialogWith(QString());
  form.state().status = 5;
  form.Button12Click();
  form.Button11Click();
  EXPECT_EQ(form.state().status, 5);
  EXPECT_EQ(form.runtime().ConfigFileName, "");
  EXPECT_FALSE(QFile::exists(Path("kontavo.dat")));
}

TEST_F(WindowFilesTest, FailedSaveKeepsTheOldFileAndDoesNotStart) {
  TForm1& form = Form();
  QDir(dir_.path()).mkdir("taken.dat");  // a folder where the file should go
  for (auto& t : form.state().channels.SecondsTimerTable) t.counter = 40;
  AnswerDialogWith(Path("taken.dat"));
  form.Button11Click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith("Datei ")) << errors_[0].toStdString();
  EXPECT_TRUE(errors_[0].endsWith(" kann nicht erstellt werden")) << errors_[0].toStdString();
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 40);  // no START
}

TEST_F(WindowFilesTest, LoadReadsSelectsResetsAndStarts) {
  ControllerState pattern;
  FillPattern(pattern);
  ASSERT_TRUE(WriteConfiguration(Path("other.dat").toStdString(), pattern).ok);
  TForm1& form = Form();
  // Any non-zero value works here; RESET sets status to 0.
  form.state().status = 0x3F;
  AnswerDialogWith(Path("other.dat"));
  form.Button12Click();
  EXPECT_EQ(lastDialog_, "OpenDialog1");
  EXPECT_EQ(form.state().status, 0);  // RESET
  EXPECT_EQ(form.state().link.ComNumber, 3);
  EXPECT_EQ(form.state().link.PortDefinitionText, "Com3:4800,N,8,1");
  EXPECT_EQ(form.ComboBox19->currentText(), "COM  3");
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 1);
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);  // START after RESET
  EXPECT_EQ(form.ModeList[1]->currentText(), "IF  K1");
}

TEST_F(WindowFilesTest, LoadOfAMissingFileFillsDefaultsAndStillStarts) {
  TForm1& form = Form();
  // The missing file gives defaults, so this 4 must become 0 without an error box.
  form.state().channels.ChannelIntTable[0][2][0] = 4;
  AnswerDialogWith(Path("typed-name.dat"));
  form.Button12Click();
  EXPECT_TRUE(errors_.isEmpty());
  EXPECT_EQ(form.state().channels.ChannelIntTable[0][2][0], 0);
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);
}

TEST_F(WindowFilesTest, BadValueStopsTheLoadWithTheFileAndLineInTheErrorBox) {
  ControllerState pattern;
  FillPattern(pattern);
  QByteArray text = QByteArray::fromStdString(ConfigurationText(pattern));
  QList<QByteArray> lines = text.split('\n');
  lines[49] = "abc\r";  // line 50
  WriteAll(Path("broken.dat"), lines.join('\n'));

  TForm1& form = Form();
  form.state().status = 0x21;
  form.state().channels.ChannelIntTable[1][2][0] = 0;  // line 51 keeps this
  AnswerDialogWith(Path("broken.dat"));
  form.Button12Click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("'abc' ist kein gültiger Integerwert")) << errors_[0].toStdString();
  EXPECT_TRUE(errors_[0].contains("broken.dat"));
  EXPECT_TRUE(errors_[0].contains("50"));
  EXPECT_EQ(form.state().link.ComNumber, 3);       // line 1 is in effect
  EXPECT_EQ(form.state().channels.ChannelIntTable[1][1][4], pattern.channels.ChannelIntTable[1][1][4]);  // line 49
  EXPECT_EQ(form.state().channels.ChannelIntTable[1][2][0], 0);  // line 51 unchanged
  EXPECT_EQ(form.state().status, 0x21);  // no RESET, no START
}

TEST_F(WindowFilesTest, BadValueAtStartUpShowsTheErrorAndSkipsTheRest) {
  WriteAll(Path("konf.ini"), "bad.dat\r\n");
  WriteAll(Path("bad.dat"), "2\r\n32\r\n1x\r\n");
  TForm1& form = Form();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains("'1x' ist kein gültiger Integerwert"));
  EXPECT_EQ(form.state().link.ComNumber, 2);
  EXPECT_EQ(form.state().link.PortDefinitionText, "");  // steps after the load did not run
  EXPECT_TRUE(form.isEnabled());
}

TEST_F(WindowFilesTest, UnwritableFilesAtCloseAreReportedOnceAndCloseGoesOn) {
  // konf.ini names cfg, which is a folder, so the configuration cannot be written; a second close
  // must not report again, and konf.ini keeps the name.
  WriteAll(Path("konf.ini"), "cfg\r\n");
  QDir(dir_.path()).mkdir("cfg");  // the configuration name is a folder: it cannot be written
  TForm1& form = Form();
  form.FormClose();
  form.FormClose();
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_TRUE(ReadAll(Path("konf.ini")).startsWith("cfg\r\n"));
}

// A Load of a file far larger than any configuration shows the open error and is treated
// like a failed read; the close does not replace the file, which was never read.
TEST_F(WindowFilesTest, LoadOfAHugeFileIsAnErrorAndTheFileIsNotReplaced) {
  // "3" and "56" at the start would show up as COM 3 and chip address 56 if any of it were read;
  // ComNumber staying 1 shows that nothing was.
  WriteHugeSparseFile(Path("huge.dat"), "3\r\n56\r\n");
  TForm1& form = Form();
  form.state().status = 0x21;
  form.state().channels.ChannelIntTable[0][2][0] = 4;
  for (auto& t : form.state().channels.SecondsTimerTable) t.counter = 40;
  AnswerDialogWith(Path("huge.dat"));
  {
    // The limit covers only the Load, where reading 100 GB would take the time.
    kontavo::testing::TimeLimit limit(60s, "Load of a 100 GB file");
    form.Button12Click();
  }
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0], "Datei " + Path("huge.dat") + " kann nicht geöffnet werden\nDie Datei wird beim Beenden nicht überschrieben.");
  EXPECT_EQ(form.state().status, 0x21);  // no RESET, no START
  EXPECT_EQ(form.state().link.ComNumber, 1);
  EXPECT_EQ(form.state().channels.ChannelIntTable[0][2][0], 4);
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 40);

  form.FormClose();
  ASSERT_EQ(errors_.size(), 2);
  // The close tries to write huge.dat and fails; the size check below shows the file was left as
  // it was.
  EXPECT_TRUE(errors_[1].startsWith("Datei " + Path("huge.dat") + " kann nicht erstellt werden")) << errors_[1].toStdString();
  EXPECT_EQ(QFileInfo(Path("huge.dat")).size(), kHugeSize);
  EXPECT_TRUE(ReadAll(Path("konf.ini")).startsWith("huge.dat\r\n"));
}

TEST_F(WindowFilesTest, HugeConfigurationAtStartUpSkipsTheRemainingSteps) {
  WriteAll(Path("konf.ini"), "huge.dat\r\n");
  // konf.ini names huge.dat, so start-up meets it at once.
  WriteHugeSparseFile(Path("huge.dat"), "3\r\n56\r\n");
  kontavo::testing::TimeLimit limit(60s, "start-up with a 100 GB configuration file");
  TForm1& form = Form();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0], "Datei huge.dat kann nicht geöffnet werden\nDie Datei wird beim Beenden nicht überschrieben.");
  EXPECT_EQ(form.state().link.ComNumber, 1);
  EXPECT_EQ(form.state().link.PortDefinitionText, "");  // steps after the load did not run
  form.FormClose();
  EXPECT_EQ(QFileInfo(Path("huge.dat")).size(), kHugeSize);
}

TEST_F(WindowFilesTest, HugeKonfIniAtStartUpGivesEmptySettingsAndIsNotReplaced) {
  // If this were read, "Licht" would appear on the first relay indicator; the empty text shows it
  // was not.
  WriteHugeSparseFile(Path("konf.ini"), "setup.dat\r\n\r\n26535\r\nLicht\r\n");
  kontavo::testing::TimeLimit limit(60s, "start-up with a 100 GB konf.ini");
  TForm1& form = Form();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_EQ(errors_[0], "Datei konf.ini kann nicht geöffnet werden\nDie Datei wird beim Beenden nicht überschrieben.");
  EXPECT_EQ(form.runtime().ConfigFileName, "");
  EXPECT_EQ(form.RelayIndicator[0]->text(), "");
  EXPECT_FALSE(form.state().link.PortDefinitionText.empty());  // start-up went on
  form.FormClose();
  EXPECT_EQ(QFileInfo(Path("konf.ini")).size(), kHugeSize);
  // With no configuration name, the close falls back to kontavo.dat.
  EXPECT_EQ(ReadAll(Path("kontavo.dat")).count("\r\n"), 314);  // the configuration is still saved
}

// One bad value must not make the close silently overwrite the rest of the user's file:
// the original is kept beside it first, and the error box says where.
TEST_F(WindowFilesTest, BadValueKeepsTheOriginalBesideTheFileBeforeItIsReplaced) {
  ControllerState pattern;
  FillPattern(pattern);
  QList<QByteArray> lines = QByteArray::fromStdString(ConfigurationText(pattern)).split('\n');
  lines[49] = "abc\r";  // line 50
  const QByteArray original = lines.join('\n');
  WriteAll(Path("broken.dat"), original);
  // broken.dat.bad already exists, so the copy must go to the next free name, broken.dat.bad.2,
  // and leave this one as it is.
  WriteAll(Path("broken.dat.bad"), "an earlier copy\r\n");

  TForm1& form = Form();
  AnswerDialogWith(Path("broken.dat"));
  form.Button12Click();
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].endsWith("\nDas Original bleibt als " + Path("broken.dat.bad.2") + " erhalten.")) << errors_[0].toStdString();
  EXPECT_EQ(ReadAll(Path("broken.dat.bad.2")), original);

  // The close rewrites broken.dat in full, with no second error and no change to either copy.
  form.FormClose();
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_EQ(ReadAll(Path("broken.dat.bad.2")), original);
  EXPECT_EQ(ReadAll(Path("broken.dat.bad")), "an earlier copy\r\n");
  const QByteArray rewritten = ReadAll(Path("broken.dat"));
  EXPECT_EQ(rewritten.count("\r\n"), 314);
  EXPECT_FALSE(rewritten.contains("abc"));
}

// Names of an 8-bit konf.ini from the Windows program show decoded and go back byte for byte.
TEST_F(WindowFilesTest, EightBitNamesAreShownDecodedAndWrittenBackUnchanged) {
  // Six relay names, then two input names, in konf.ini order; some are single 8-bit bytes and some
  // are UTF-8 sequences, and `shown` gives the text expected for each position.
  const QByteArray names[8] = {"K\xfc" "che", "K\xc3\xbc" "che", "\x80", " REL 4 ",
                               "\x84Tor\x93", "R6", "Eing\xe4nge", "K2 \xc3\xa4"};
  // Three header lines come before the names, and "0" ends the file.
  QByteArray text = "setup.dat\r\n\r\n26535\r\n";
  for (const auto& name : names) text += name + "\r\n";
  text += "0\r\n";
  WriteAll(Path("konf.ini"), text);

  TForm1& form = Form();
  const QStringList shown = {QStringLiteral("Küche"), QStringLiteral("Küche"), QStringLiteral("€"),
                             QStringLiteral(" REL 4 "), QStringLiteral("„Tor“"), QStringLiteral("R6"),
                             QStringLiteral("Eingänge"), QStringLiteral("K2 ä")};
  // The first six names go to the relay indicators, and the last two go to Label7 and Label8.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(form.RelayIndicator[r]->text(), shown[r]) << r;
  EXPECT_EQ(form.Label7->text(), shown[6]);
  EXPECT_EQ(form.Label8->text(), shown[7]);

  form.FormClose();
  const QList<QByteArray> written = ReadAll(Path("konf.ini")).split('\n');
  ASSERT_GE(written.size(), 11);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(written[3 + i], names[i] + "\r") << "line " << 4 + i;
}

// The table for 8-bit names agrees with Qt's own Windows-1252 codec, where Qt has one.
TEST(NameDecodingTest, AgreesWithQtsWindows1252Codec) {
  // Qt builds without this codec make the test skip instead of failing.
  QStringDecoder windows1252("windows-1252");
  if (!windows1252.isValid()) GTEST_SKIP() << "this Qt has no Windows-1252 codec";
  // Each byte from 0x80 to 0xFF is decoded alone, both by NameTextFromFile and by Qt, and the
  // results must be equal.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(QString::fromStdString(NameTextFromFile(byte)), windows1252.decode(QByteArray::fromStdString(byte)))
        << "byte " << b;
  }
}

}  // namespace
