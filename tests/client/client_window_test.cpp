/*
 * Drives one client main window in an empty temporary folder through the fixture's name lookups,
 * with no controller behind it. It checks the designed look of the window and its three dialogs,
 * port validation, local relay toggling, and how remote.ini is read at start and written back at
 * close. Tests that need no file from the start still write one, because a missing file makes the
 * window open with an error box.
 */
#include <QPlainTextEdit>
#include <QTimer>

#include "client_window_fixture.h"

namespace {

const QColor kRed(255, 0, 0), kLime(0, 255, 0), kFuchsia(255, 0, 255), kBlue(0, 0, 255), kYellow(255, 255, 0);

TEST_F(ClientWindowTest, MainWindowShowsEveryControlAsDesigned) {
  PutIni("127.0.0.1\r\n");
  TForm1& form = Open();
  EXPECT_EQ(form.windowTitle(), "Kontavo Remote 1.1");
  EXPECT_EQ(form.size(), QSize(195, 364));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed border";
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

  EXPECT_EQ(Label("Label11")->text(), "Port : ");
  EXPECT_EQ(PortField()->text(), "26535");
  EXPECT_EQ(PortField()->maxLength(), 5);
  EXPECT_TRUE(PortField()->font().bold());
  EXPECT_EQ(PortField()->palette().color(QPalette::Base), kBlue);
  EXPECT_EQ(PortField()->palette().color(QPalette::Text), kYellow);
  EXPECT_TRUE(AddressField()->isEditable());
  EXPECT_EQ(AddressField()->lineEdit()->palette().color(QPalette::Base), kBlue);
  EXPECT_EQ(AddressField()->lineEdit()->palette().color(QPalette::Text), kYellow);
  EXPECT_EQ(AddressField()->currentText(), "127.0.0.1");
  EXPECT_EQ(Button("Button2")->text(), "connect");
  EXPECT_EQ(Button("Button3")->text(), "disconnect");
  EXPECT_EQ(Button("Button9")->text(), "?");

  EXPECT_EQ(W("Panel1")->width(), 195);
  EXPECT_EQ(StatusLabel("Label1")->text(), "Status : ");
  EXPECT_EQ(StatusText(), "disconnected");
  for (QWidget* w : {W("Panel1"), static_cast<QWidget*>(StatusLabel("Label1")), static_cast<QWidget*>(StatusLabel("Label2"))})
    EXPECT_EQ(Colour(w), kFuchsia) << w->objectName().toStdString();

  const char* relayLabels[] = {"Label3", "Label4", "Label5", "Label6", "Label7", "Label8"};
  const char* toggles[] = {"Button1", "Button4", "Button5", "Button6", "Button7", "Button8"};
  for (int i = 0; i < 6; ++i) {
    QLabel* l = Label(relayLabels[i]);
    EXPECT_EQ(l->text(), QString("REL %1").arg(i + 1));
    EXPECT_EQ(Colour(l), kRed);
    EXPECT_TRUE(l->font().bold());
    EXPECT_EQ(Button(toggles[i])->text(), "T");
    // The button must begin at or after the label's last pixel column, so it never overlaps its
    // relay label.
    EXPECT_GT(Button(toggles[i])->x(), l->x() + l->width() - 1) << "T buttons right of their relay";
    if (i > 0) {
      EXPECT_GT(l->y(), Label(relayLabels[i - 1])->y()) << "one row per relay";
    }
  }
  EXPECT_EQ(Label("Label9")->text(), "K1");
  EXPECT_EQ(Label("Label10")->text(), "K2");
  EXPECT_LT(Label("Label9")->x(), Label("Label10")->x());
  EXPECT_EQ(Colour(Label("Label9")), kRed);
  EXPECT_EQ(Colour(Label("Label10")), kRed);
  // Every label, including those inside the dialogs, must show text literally, so no received or
  // typed text is interpreted as rich text.
  for (QLabel* l : form.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();

  auto* timer = Child<QTimer>(&form, "Timer1");
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isActive());
  EXPECT_NE(Child<QObject>(&form, "ClientSocket1"), nullptr);
}

TEST_F(ClientWindowTest, DialogsAreBuiltOnceWithTheirTextsAndSizes) {
  PutIni("");
  Open();
  QDialog* help = Dialog("Form2");
  EXPECT_EQ(help->windowTitle(), "Help");
  EXPECT_EQ(help->size(), QSize(409, 272));
  EXPECT_EQ(Colour(help), QColor(128, 0, 0));
  auto* memo = Child<QPlainTextEdit>(help, "Memo1");
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->palette().color(QPalette::Base), kBlue);
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::white));
  for (const char* name : {"Label1", "Label2", "Label3"}) EXPECT_FALSE(Child<QLabel>(help, name)->text().isEmpty());

  QDialog* password = Dialog("Form3");
  EXPECT_EQ(password->windowTitle(), "Kontavo Remote");
  EXPECT_EQ(password->size(), QSize(188, 128));
  // The password dialog has no close button or system menu, so it can only be left through Ok.
  EXPECT_FALSE(password->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
  EXPECT_EQ(Child<QLabel>(password, "Label1")->text(), "Kennwort");
  EXPECT_EQ(Child<QLineEdit>(password, "Edit1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Child<QLineEdit>(password, "Edit1")->text(), "") << "no password is preset";
  EXPECT_EQ(Child<QPushButton>(password, "Button1")->text(), "Ok");

  QDialog* error = Dialog("Form4");
  EXPECT_EQ(error->windowTitle(), "Remote Error");
  EXPECT_EQ(error->size(), QSize(228, 120));
  EXPECT_EQ(Child<QLabel>(error, "Label1")->text(), QString::fromUtf8("Verbindung nicht möglich !"));
  EXPECT_EQ(Child<QPushButton>(error, "Button1")->text(), "Ok");
  for (QDialog* d : {help, password, error}) {
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  }
}

TEST_F(ClientWindowTest, HelpButtonShowsTheHelpTopicsInOrderAndOkClosesIt) {
  PutIni("");
  Open();
  QTest::mouseClick(Button("Button9"), Qt::LeftButton);
  QDialog* help = Dialog("Form2");
  ASSERT_TRUE(help->isVisible());
  const QString text = Child<QPlainTextEdit>(help, "Memo1")->toPlainText();
  // Each topic is searched from where the previous one was found, so they must appear in this
  // order. A missing topic gives -1, fails the check and leaves the search position unchanged for
  // the next topic.
  qsizetype at = 0;
  for (const char* topic : {"Kontavo Remote 1.1", "TCP/IP", "20000", "Kontavo_i2c", "Linux", "violett", "gelb", "grün",
                            "REL 1", "K1", "Port", "Doppelklick", "connect", "disconnect", "KONTAKT"}) {
    const qsizetype next = text.indexOf(QString::fromUtf8(topic), at);
    EXPECT_GE(next, at) << topic;
    if (next >= 0) at = next;
  }
  EXPECT_FALSE(text.contains("Windows")) << "this build runs on Linux";
  QTest::mouseClick(Child<QPushButton>(help, "Button1"), Qt::LeftButton);
  EXPECT_FALSE(help->isVisible());
}

TEST_F(ClientWindowTest, InvalidPortShowsTheIntegerBoxAndNothingElse) {
  PutIni("127.0.0.1\r\n");
  Open();
  // The empty text, an inner space and trailing letters are all rejected, and the box quotes the
  // text exactly as typed, so "" shows as ''.
  for (const char* text : {"abc", "", "12 3", "80x"}) {
    PortField()->setText(text);
    QTest::mouseClick(Button("Button2"), Qt::LeftButton);
    QMessageBox* box = ErrorBox();
    ASSERT_NE(box, nullptr) << text;
    EXPECT_EQ(box->text(), QString::fromUtf8("'%1' ist kein gültiger Integerwert").arg(text));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_FALSE(Dialog("Form4")->isVisible());
    EXPECT_EQ(StatusText(), "disconnected");
    // Closing the boxes lets the next round's ErrorBox find only the box that its own click
    // raised.
    CloseErrorBoxes();
  }
}

TEST_F(ClientWindowTest, TClickWithoutConnectionChangesTheValueOnly) {
  PutIni("");
  TForm1& form = Open();
  QTest::mouseClick(Button("Button5"), Qt::LeftButton);
  // Button5 toggles relay 3 (bit value 4): 0 becomes 4, then 0 again. Button8 toggles relay 6,
  // giving 32. The label stays red because only a status from the controller repaints the fields.
  EXPECT_EQ(form.ReceivedStatus(), 4);
  QTest::mouseClick(Button("Button5"), Qt::LeftButton);
  EXPECT_EQ(form.ReceivedStatus(), 0);
  QTest::mouseClick(Button("Button8"), Qt::LeftButton);
  EXPECT_EQ(form.ReceivedStatus(), 32);
  EXPECT_EQ(Colour(Label("Label8")), kRed) << "fields change only with a state from the controller";
}

// remote.ini: read at start, written at close.

TEST_F(ClientWindowTest, FirstStartShowsTheOpenErrorThenTheDesignedList) {
  // The fresh folder has no remote.ini, so opening reports the read error before the list is
  // filled.
  Open();
  QMessageBox* box = ErrorBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8("Datei remote.ini kann nicht geöffnet werden"));
  CloseErrorBoxes();
  // The default list is 50 empty lines followed by four addresses, 54 entries in all. The empty
  // entries sort first, so index 0 selects an empty address.
  ASSERT_EQ(AddressField()->count(), 54);
  EXPECT_EQ(AddressField()->currentIndex(), 0);
  EXPECT_EQ(AddressField()->currentText(), "");
  EXPECT_EQ(AddressField()->itemText(50), "127.0.0.1");
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Ini(), QByteArray("\r\n").repeated(50) +
                       "127.0.0.1\r\n192.168.0.10\r\n192.168.178.20\r\nhttp://kontavo.example.com\r\n");
}

TEST_F(ClientWindowTest, LinesInAnyOrderAndWithMixedEndsComeBackSorted) {
  // The entries use CRLF, a lone LF and a lone CR, contain one blank line and have no final line
  // end. All of them are split into entries.
  PutIni("zeta.local\r\nAlpha\n10.0.0.2\rbeta\r\n\r\n10.0.0.10");
  Open();
  EXPECT_EQ(ErrorBox(), nullptr);
  QStringList shown;
  for (int i = 0; i < AddressField()->count(); ++i) shown << AddressField()->itemText(i);
  EXPECT_EQ(shown, QStringList({"", "10.0.0.10", "10.0.0.2", "Alpha", "beta", "zeta.local"}));
  EXPECT_EQ(AddressField()->currentIndex(), 0);
  ASSERT_TRUE(CloseWindow());
  // Writing ends every entry, including the last, with CRLF, whatever line ends the file was read
  // with.
  EXPECT_EQ(Ini(), "\r\n10.0.0.10\r\n10.0.0.2\r\nAlpha\r\nbeta\r\nzeta.local\r\n");
}

TEST_F(ClientWindowTest, EmptyFileGivesAnEmptyListWithoutSelection) {
  PutIni("");
  Open();
  EXPECT_EQ(ErrorBox(), nullptr);
  EXPECT_EQ(AddressField()->count(), 0);
  // With no entries there is no selection (-1), and closing writes an empty file rather than the
  // designed default list.
  EXPECT_EQ(AddressField()->currentIndex(), -1);
  EXPECT_EQ(AddressField()->currentText(), "");
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Ini(), "");
}

TEST_F(ClientWindowTest, LoneLineFeedsAreReadLineByLineAndWrittenWithCrLf) {
  PutIni("b.example\na.example\n");
  Open();
  EXPECT_EQ(AddressField()->count(), 2);
  // After sorting, the first entry is selected, so "a.example" shows even though it was the file's
  // second line.
  EXPECT_EQ(AddressField()->currentText(), "a.example");
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Ini(), "a.example\r\nb.example\r\n");
}

TEST_F(ClientWindowTest, DoubleClickAddsTheTypedAddressAtItsPlaceAndAgainWhenKnown) {
  PutIni("c.example\r\na.example\r\n");
  Open();
  QLineEdit* field = AddressField()->lineEdit();
  field->setText("");
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(AddressField()->count(), 2) << "an empty field adds nothing";

  field->setText("B.example");
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(AddressField()->count(), 3);
  // The new entry is inserted in order without regard to case, so "B.example" lands between
  // "a.example" and "c.example".
  EXPECT_EQ(AddressField()->itemText(1), "B.example");
  EXPECT_EQ(AddressField()->currentText(), "B.example") << "the text stays in the field";

  // Selecting index 0 puts "a.example" in the field; the double-click then adds it again without
  // checking for duplicates.
  AddressField()->setCurrentIndex(0);
  QTest::mouseDClick(field, Qt::LeftButton);
  EXPECT_EQ(AddressField()->count(), 4) << "a known address is added a second time";

  // Enter in the field takes nothing into the list: only the double-click does.
  field->setText("d.example");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(AddressField()->count(), 4);

  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Ini(), "a.example\r\na.example\r\nB.example\r\nc.example\r\n");
}

// The first entry is not valid UTF-8 and the second is. Each one keeps its own bytes when written
// back, and the double-click duplicates the selected first entry.
TEST_F(ClientWindowTest, EightBitEntriesAreShownDecodedAndWrittenBackAsTheirBytes) {
  PutIni("m\xFCller.local\r\nstra\xC3\x9F" "e.local\r\n");
  Open();
  EXPECT_EQ(AddressField()->itemText(0), QString::fromUtf8("müller.local")) << "Windows-1252 when not UTF-8";
  EXPECT_EQ(AddressField()->itemText(1), QString::fromUtf8("straße.local"));
  QTest::mouseDClick(AddressField()->lineEdit(), Qt::LeftButton);
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(Ini(), "m\xFCller.local\r\nm\xFCller.local\r\nstra\xC3\x9F" "e.local\r\n");
}

TEST_F(ClientWindowTest, FailedWriteShowsTheCreateErrorKeepsTheWindowAndTriesAgain) {
  // Because remote.ini is a folder, both reading at start and writing at close fail.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("remote.ini"));  // a folder cannot be replaced by the file
  Open();
  ASSERT_NE(ErrorBox(), nullptr);
  EXPECT_EQ(ErrorBox()->text(), QString::fromUtf8("Datei remote.ini kann nicht geöffnet werden"));
  CloseErrorBoxes();

  // A failed write refuses the close: the window stays visible, the create-error box appears, and
  // no plain file is left in the folder.
  EXPECT_FALSE(CloseWindow());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_NE(ErrorBox(), nullptr);
  EXPECT_EQ(ErrorBox()->text(), QString::fromUtf8("Datei remote.ini kann nicht erstellt werden"));
  EXPECT_TRUE(QFileInfo(dir_.filePath("remote.ini")).isDir());
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 0) << "no temporary file stays behind";
  CloseErrorBoxes();

  ASSERT_TRUE(QDir(dir_.path()).rmdir("remote.ini"));
  // Once the folder is removed, the same window closes and writes the default list, which begins
  // with an empty line because the read at start failed.
  EXPECT_TRUE(CloseWindow());
  EXPECT_TRUE(Ini().startsWith("\r\n"));
}

}  // namespace
