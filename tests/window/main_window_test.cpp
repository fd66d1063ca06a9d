/*
 * Checks the main window on a WindowFixture: its fixed size, control texts and start-up colours,
 * indicator names taken from konf.ini, and how START, STOP, RESET, port and chip selection change
 * the state and which controls are enabled. Files such as konf.ini and the com links have to be in
 * place before the first Form() call, because the window reads them when it is made. Every label,
 * the error box and the port tooltip have to show their text as it is, so markup in a name is
 * never rendered. One test runs START and STOP against a simulated board in this process, reached
 * through the com2 link.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "controller/core/tform2.h"
#include "simulator/board_server.h"
#include "controller/core/ui_colors.h"
#include "tests/support/window_fixture.h"

using namespace kontavo;

namespace {

// The tests compare this Window palette role against the ui colours.
QColor Background(QWidget* w) { return w->palette().color(QPalette::Window); }

class MainWindowTest : public WindowFixture {};

TEST_F(MainWindowTest, ShowsItsControlsWithTheirTexts) {
  TForm1& form = Form();
  EXPECT_EQ(form.windowTitle(), "Kontavoadapter V4.1b");
  EXPECT_EQ(form.size(), QSize(665, 408));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());

  struct ButtonText { const char* name; const char* text; };
  for (auto b : {ButtonText{"Button13", "IP"}, ButtonText{"Button12", "Load"}, ButtonText{"Button11", "Save"},
                 ButtonText{"Button9", "RESET"}, ButtonText{"Button10", "Help"}, ButtonText{"Button7", "START"},
                 ButtonText{"Button8", "STOP"}})
    EXPECT_EQ(Find<QPushButton>(b.name)->text(), b.text) << b.name;

  struct LabelText { const char* name; const char* text; };
  for (auto l : {LabelText{"Label21", "Status"}, LabelText{"Label20", "Key"}, LabelText{"Label14", "Mode"},
                 LabelText{"Label15", "Prog"}, LabelText{"Label16", "Day"}, LabelText{"Label17", "Date"},
                 LabelText{"Label18", "Start"}, LabelText{"Label19", "End"}, LabelText{"Label10", "-"}, LabelText{"Label11", "-"}})
    EXPECT_EQ(Find<QLabel>(l.name)->text(), l.text) << l.name;

  EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), "Input Channel");
  EXPECT_EQ(Find<QGroupBox>("GroupBox2")->title(), "COM Port");
  EXPECT_EQ(Find<QGroupBox>("RadioGroup1")->title(), "I2C Chip");
  EXPECT_EQ(Find<QCheckBox>("CheckBox7")->text(), "Remote");
  QComboBox* ports = Find<QComboBox>("ComboBox19");
  // Eight ports, with two spaces between "COM" and the number.
  ASSERT_EQ(ports->count(), 8);
  EXPECT_EQ(ports->itemText(0), "COM  1");
  EXPECT_EQ(ports->itemText(7), "COM  8");
  EXPECT_EQ(ports->currentText(), "COM  1");
  EXPECT_EQ(form.RadioGroup1->itemIndex(), 0);
  EXPECT_EQ(form.RadioGroup1->item(0)->text(), "PCF 8574");
  EXPECT_EQ(form.RadioGroup1->item(1)->text(), "PCF 8574 A");
  EXPECT_EQ(form.Timer1->interval(), 20);

  QFont indicator = Find<QLabel>("Label1")->font();
  EXPECT_TRUE(indicator.bold());
  EXPECT_EQ(indicator.pixelSize(), 20);
  EXPECT_EQ(Find<QLabel>("Label1")->size(), QSize(81, 24));
  EXPECT_EQ(Find<QLabel>("Label7")->size(), QSize(121, 24));
}

TEST_F(MainWindowTest, IndicatorNamesComeFromTheSettingsFile) {
  {
    QFile ini(Path("konf.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The first line is empty, so no configuration name; after three header lines come six relay
    // names, then two input names, then "0". Spaces at the ends of a name are kept, and an empty
    // line gives an empty label.
    ini.write("\r\n\r\n26535\r\n REL 1 \r\nPumpe\r\n\r\n\r\n\r\nREL 6\r\nK1\r\n Tuer\r\n0\r\n");
  }
  EXPECT_EQ(Find<QLabel>("Label1")->text(), " REL 1 ");
  EXPECT_EQ(Find<QLabel>("Label2")->text(), "Pumpe");
  EXPECT_EQ(Find<QLabel>("Label3")->text(), "");
  EXPECT_EQ(Find<QLabel>("Label6")->text(), "REL 6");
  EXPECT_EQ(Find<QLabel>("Label7")->text(), "K1");
  EXPECT_EQ(Find<QLabel>("Label8")->text(), " Tuer");
}

// Ends the test program when a step does not finish in time, so that a hang fails the suite
// instead of stalling it.
class Watchdog {
 public:
  // The thread waits on the condition variable for up to `limit`; the predicate guards against
  // spurious wake-ups, and on timeout _Exit ends the process at once, because a hung main thread
  // cannot be unwound.
  Watchdog(std::chrono::seconds limit, const char* step)
      : thread_([this, limit, step] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s did not finish within %lld s\n", step, static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  // done_ is set under the lock before notify_all, so the thread either sees it in the predicate
  // or is woken by the notify; join waits for the thread before the members go away.
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  // Declared last so that the mutex, the condition variable and done_ exist before the thread
  // starts using them.
  std::thread thread_;
};

class PlainTextTest : public WindowFixture {
 protected:
  // konf.ini with the given relay and input names, read when the window is made.
  void WriteNames(const QStringList& relays, const QStringList& inputs) {
    QFile ini(Path("konf.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    QByteArray text = "\r\n\r\n26535\r\n";
    // Relay names come first, then input names, each UTF-8 encoded on its own CRLF line.
    for (const QString& name : relays + inputs) text += name.toUtf8() + "\r\n";
    ini.write(text + "0\r\n");
  }
  void ExpectEveryLabelPlain() {
    const QList<QLabel*> labels = Form().findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels)
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << " "
                                                    << label->text().toStdString();
  }
  QMessageBox* OpenBox() {
    const QList<QMessageBox*> boxes = Form().findChildren<QMessageBox*>();
    // The last child found is taken as the box that was opened most recently.
    return boxes.isEmpty() ? nullptr : boxes.last();
  }
};

TEST_F(PlainTextTest, NamesFromTheSettingsFileAreShownAsTheyAre) {
  // Tags and entities must come through as the same characters.
  WriteNames({"<s>Licht</s>", "&lt;3&gt;", "<b>R3</b>", "a<br>b", "R5", "R6"}, {"<i>K1</i>", "&lt;3&gt;"});
  ExpectEveryLabelPlain();
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "<s>Licht</s>");
  EXPECT_EQ(Find<QLabel>("Label2")->text(), "&lt;3&gt;");
  EXPECT_EQ(Find<QLabel>("Label4")->text(), "a<br>b");
  EXPECT_EQ(Find<QLabel>("Label7")->text(), "<i>K1</i>");
  EXPECT_EQ(Find<QLabel>("Label8")->text(), "&lt;3&gt;");
}

TEST_F(PlainTextTest, ImageNamedInARelayNameIsNeverLoaded) {
  WriteNames({"<img src=\"/dev/zero\">", "R2", "R3", "R4", "R5", "R6"}, {"<img src=\"/dev/zero\">", "K2"});
  // Rich text would read /dev/zero without end while painting: fail here rather than hang below.
  ExpectEveryLabelPlain();
  // If any label is rich text, stop here rather than let painting read /dev/zero.
  ASSERT_FALSE(HasFailure());
  const Watchdog watchdog(std::chrono::seconds(30), "painting the window");
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  EXPECT_FALSE(Form().grab().isNull());
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "<img src=\"/dev/zero\">");
}

TEST_F(PlainTextTest, ErrorBoxShowsItsTextAsItIs) {
  TForm1& form = Form();
  // With no sink, ShowErrorBox must open a real box; the last line puts back the collecting sink.
  TForm1::errorBoxSink = nullptr;
  const QString text = "Datei <img src=\"/dev/zero\"><s>x</s>&lt;3&gt; kann nicht erstellt werden";
  {
    const Watchdog watchdog(std::chrono::seconds(30), "the error box");
    form.ShowErrorBox(text);
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), text);
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() == text) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
      }
    }
    EXPECT_FALSE(box->grab().isNull());
    box->close();
  }
  TForm1::errorBoxSink = [this](const QString& t) { errors_ << t; };
}

TEST_F(PlainTextTest, PortTooltipShowsTheDevicePathAsItIs) {
  QFile::remove(Path("com1"));
  // The com1 target holds markup characters; the tooltip is rich text, so the path has to be
  // escaped in it for toPlainText to give the same characters back.
  ASSERT_TRUE(QFile::link("<img src=x>&lt;dev&gt;", Path("com1")));
  const QString tip = Form().ComboBox19->toolTip();
  ASSERT_TRUE(Qt::mightBeRichText(tip));
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), "COM 1: " + QDir(Path(".")).absolutePath() + "/<img src=x>&lt;dev&gt;");
}

TEST_F(MainWindowTest, WithoutSettingsFileTheNamesAreEmpty) {
  for (const char* name : {"Label1", "Label6", "Label7", "Label8"}) EXPECT_EQ(Find<QLabel>(name)->text(), "") << name;
}

TEST_F(MainWindowTest, StartsWithRedRelaysAndActiveCaptionInputs) {
  TForm1& form = Form();
  for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label58"})
    EXPECT_EQ(Background(Find<QLabel>(name)), ui::kRed) << name;
  // The input labels start in the palette's active Highlight colour.
  const QColor caption = form.palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(Background(Find<QLabel>("Label7")), caption);
  EXPECT_EQ(Background(Find<QLabel>("Label8")), caption);
  EXPECT_EQ(Background(Find<QFrame>("Panel1")), ui::kMoneyGreen);
  EXPECT_EQ(Background(Find<QFrame>("Panel2")), ui::kLime);
  EXPECT_EQ(Background(Find<QFrame>("Panel3")), ui::kBlue);
  EXPECT_EQ(Find<QFrame>("Panel3")->height(), 3);
  EXPECT_EQ(Find<QComboBox>("ComboBox19")->palette().color(QPalette::Base), ui::kAqua);
}

TEST_F(MainWindowTest, PortThatDoesNotOpenLeavesEveryControlEnabled) {
  TForm1& form = Form();  // no com1 link here and no /dev/ttyS0 that opens as this adapter
  ASSERT_FALSE(form.state().link.PortOpen);
  for (const char* name : {"Button7", "Button8", "Button11", "Button12", "ComboBox19", "RadioGroup1"})
    EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
  // At start-up the definition reads "Com1:…", while a port selection writes "COM3:…", as the port
  // selection test below shows.
  EXPECT_EQ(form.state().link.PortDefinitionText, "Com1:4800,N,8,1");

  form.Button7Click();  // START on a port that does not open
  EXPECT_FALSE(form.state().link.PortOpen);
  for (const char* name : {"Button7", "Button8", "Button11", "Button12", "ComboBox19", "RadioGroup1"})
    EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, StartOnAWorkingPortLocksTheSelectionsAndCloseLeavesTheRelays) {
  // The board serves board.sock from this process; com2 is pointed at it, and the port is picked
  // by index because setCurrentIndex alone does not emit activated.
  sim::BoardServer board(Path("board.sock").toStdString());
  ASSERT_TRUE(board.Start());
  QFile::remove(Path("com2"));
  ASSERT_TRUE(QFile::link(Path("board.sock"), Path("com2")));
  TForm1& form = Form();
  ASSERT_FALSE(form.state().link.PortOpen);
  form.ComboBox19->setCurrentIndex(1);
  emit form.ComboBox19->activated(1);
  // Locked means every selection control and START are disabled and only STOP is enabled; unlocked
  // is the reverse.
  const auto expectLocked = [&](bool locked) {
    EXPECT_EQ(form.state().link.PortOpen, locked);
    for (const char* name : {"Button7", "Button11", "Button12", "ComboBox19", "RadioGroup1"})
      EXPECT_EQ(Find<QWidget>(name)->isEnabled(), !locked) << name;
    EXPECT_EQ(form.Button8->isEnabled(), locked);
  };

  form.Button7Click();
  expectLocked(true);
  // After two timer ticks the board's latch must hold 192 | 4 and Label3 must be lime; the checks
  // below show that the latch keeps this value through STOP and the close.
  form.Button3Click();
  form.Timer1Timer();
  form.Timer1Timer();
  EXPECT_EQ(form.Label9->text(), "COM 2   Open");
  EXPECT_EQ(form.Label13->text(), "Adapter  connected");
  EXPECT_EQ(board.WithModel([](sim::Pcf8574Model& chip) { return chip.Latch(); }), 192 | 4);
  EXPECT_EQ(Background(form.Label3), ui::kLime);

  form.Button8Click();
  expectLocked(false);
  form.Button3Click();  // changes memory only while stopped
  form.Timer1Timer();
  form.Timer1Timer();
  EXPECT_EQ(form.Label9->text(), "COM 2   Close");
  EXPECT_EQ(board.WithModel([](sim::Pcf8574Model& chip) { return chip.Latch(); }), 192 | 4);

  form.Button7Click();
  expectLocked(true);
  form.Button3Click();
  form.FormClose();  // no last write: the board keeps what it was sent
  EXPECT_FALSE(form.state().link.PortOpen);
  EXPECT_EQ(board.WithModel([](sim::Pcf8574Model& chip) { return chip.Latch(); }), 192 | 4);
  EXPECT_TRUE(QFile::exists(Path("konf.ini")));
  EXPECT_TRUE(QFile::exists(Path("kontavo.dat")));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, StopEnablesTheSelectionsAndDisablesItself) {
  TForm1& form = Form();
  form.Button8Click();
  EXPECT_FALSE(form.state().link.PortOpen);
  EXPECT_FALSE(form.Button8->isEnabled());
  for (const char* name : {"Button7", "Button11", "Button12", "ComboBox19", "RadioGroup1"})
    EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
}

TEST_F(MainWindowTest, PortSelectionSetsNumberAndDefinitionWithoutOpening) {
  TForm1& form = Form();
  QComboBox* ports = Find<QComboBox>("ComboBox19");
  // activated is emitted by hand, since setCurrentIndex does not emit it.
  ports->setCurrentIndex(2);
  emit ports->activated(2);
  EXPECT_EQ(ports->currentText(), "COM  3");
  EXPECT_EQ(form.state().link.ComNumber, 3);
  EXPECT_EQ(form.state().link.PortDefinitionText, "COM3:4800,N,8,1");
  EXPECT_FALSE(form.state().link.PortOpen);
  form.Timer1Timer();
  EXPECT_EQ(form.Label9->text(), "COM 3   Close");
  EXPECT_EQ(form.Label13->text(), "Adapter  not connected");
}

TEST_F(MainWindowTest, ChipSelectionGivesTheChipAddress) {
  TForm1& form = Form();
  // Item 1 gives chip address 56, and item 0 gives 32.
  form.RadioGroup1->item(1)->click();
  EXPECT_EQ(form.state().link.ChipAddress, 56);
  form.RadioGroup1->item(0)->click();
  EXPECT_EQ(form.state().link.ChipAddress, 32);
}

TEST_F(MainWindowTest, ResetReleasesRelaysAndRestartsCounters) {
  TForm1& form = Form();
  // Values that RESET must clear: status becomes 0, the seconds counters become -1 and the
  // countdown becomes 0.
  form.state().status = 0xFF;
  for (auto& t : form.state().channels.SecondsTimerTable) t.counter = 12;
  form.state().channels.OffCountdownTable[3][2] = 7;
  form.Button9->click();
  EXPECT_EQ(form.state().status, 0);
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, -1);
  EXPECT_EQ(form.state().channels.OffCountdownTable[3][2], 0);

  form.Button7Click();  // START restarts the counters at 0
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, 0);
}

TEST_F(MainWindowTest, FormCreateResetsTheRuntimeState) {
  TForm1& form = Form();
  for (auto& t : form.state().channels.SecondsTimerTable) EXPECT_EQ(t.counter, -1);
  EXPECT_EQ(form.state().stop, StopHandshake::Idle);
  EXPECT_EQ(form.state().link.ComNumber, 1);
  EXPECT_EQ(form.state().link.ChipAddress, 32);
  EXPECT_EQ(form.state().clock.SecondsInMinuteCounter, 0);
  EXPECT_FALSE(form.state().clock.MinuteFlag);
}

TEST_F(MainWindowTest, HelpWindowShowsTheInstructionsAndClosesWithOk) {
  TForm1& form = Form();
  TForm2* help = form.Form2;
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->windowTitle(), "Help Kontavoadapter");
  EXPECT_EQ(help->size(), QSize(664, 408));
  EXPECT_TRUE(help->Memo1->isReadOnly());
  const QString text = help->Memo1->toPlainText();
  for (const char* topic : {"PCF8574A", "5 V", "Optokoppler", "Sub-D", "START", "STOP", "RESET", "IF  K1 XOR K2",
                            "300 ms", "Sec. - Timer", "Random", "Uhr - Steuerung", "26535", "Firewall",
                            "DNS", "konf.ini", "6 Zeichen"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  // The queued click runs inside the modal loop that Button10Click starts, so that call returns
  // once OK has closed the window.
  QTimer::singleShot(0, help->BitBtn1, &QPushButton::click);
  form.Button10Click();  // modal; the OK button closes it
  EXPECT_FALSE(help->isVisible());
}

}  // namespace
