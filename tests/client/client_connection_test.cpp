// The client's message handling against a real server socket on 127.0.0.1 standing in for
// the controller.
#include <QTimer>

#include "client_window_fixture.h"
#include "fake_controller.h"

namespace {

// Status and field colours compared by value; FieldColours maps lime and red to letters.
const QColor kRed(255, 0, 0), kLime(0, 255, 0), kFuchsia(255, 0, 255), kYellow(255, 255, 0);

class ClientConnectionTest : public ClientWindowTest {
 protected:
  // The list file holds one address before the window opens. The port is set afterwards to the
  // listening port of the fake controller.
  void SetUp() override {
    ClientWindowTest::SetUp();
    ASSERT_TRUE(fake_.Port() != 0);
    PutIni("127.0.0.1\r\n");
    Open();
    PortField()->setText(QString::number(fake_.Port()));
  }

  // The dialogs are found by object name: Form3 asks for the password, Form4 reports a connection
  // error.
  QDialog* PasswordDialog() { return Dialog("Form3"); }
  QDialog* ErrorDialog() { return Dialog("Form4"); }
  QTimer* PollTimer() { return Child<QTimer>(form_.get(), "Timer1"); }

  void ClickConnect() { QTest::mouseClick(Button("Button2"), Qt::LeftButton); }
  // Connect and receive the greeting: the password dialog is open.
  void Greeted() {
    // Waiting for one more accepted connection than before lets a test call this again after an
    // earlier connection has closed.
    const int before = fake_.Accepted();
    ClickConnect();
    ASSERT_TRUE(fake_.WaitForConnections(before + 1));
    fake_.Send("connect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return PasswordDialog()->isVisible(); }, 5000));
  }
  void ConfirmPassword(const QString& password) {
    Child<QLineEdit>(PasswordDialog(), "Edit1")->setText(password);
    QTest::mouseClick(Child<QPushButton>(PasswordDialog(), "Button1"), Qt::LeftButton);
  }
  // Completes the login with the password and waits for the "connected" status; the first message
  // the fake receives must be "Pass:" followed by the password.
  void LoggedIn() {
    Greeted();
    ConfirmPassword("geheim");
    ASSERT_EQ(fake_.Next(), "Pass:geheim");
    fake_.Send("legal");
    ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "connected"; }, 5000));
  }
  // Waits until ReceivedStatus holds the value. If a state equals the previous one, this returns
  // before the new message has been handled.
  void ReceiveState(const QByteArray& text, std::int32_t value) {
    fake_.Send(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ReceivedStatus() == value; }, 5000)) << text.toStdString();
  }
  // The panel and both status labels must all carry the same colour.
  void ExpectStatus(const char* text, const QColor& colour) {
    EXPECT_EQ(StatusText(), text);
    EXPECT_EQ(Colour(W("Panel1")), colour);
    EXPECT_EQ(Colour(StatusLabel("Label1")), colour);
    EXPECT_EQ(Colour(StatusLabel("Label2")), colour);
  }
  // REL 1..6, K1, K2 as letters: L lime, R red, ? anything else.
  std::string FieldColours() {
    std::string colours;
    for (const char* name : {"Label3", "Label4", "Label5", "Label6", "Label7", "Label8", "Label9", "Label10"}) {
      const QColor c = Colour(Label(name));
      colours += c == kLime ? 'L' : c == kRed ? 'R' : '?';
    }
    return colours;
  }

  FakeController fake_;
};

// The greeting turns the status yellow and opens the password dialog, but nothing is sent until
// Ok. The password leaves as "Pass:" plus its UTF-8 bytes. After "legal", a repeating 1000 ms
// timer sends "repeat" polls, with the first poll one period later.
TEST_F(ClientConnectionTest, GreetingTurnsYellowBeforeThePasswordDialogThenLegalTurnsLimeAndPolls) {
  Greeted();
  ExpectStatus("connecting", kYellow);
  EXPECT_TRUE(fake_.Messages().isEmpty()) << "nothing is sent before Ok";
  // The password travels as its UTF-8 bytes.
  ConfirmPassword(QString::fromUtf8("Schlüssel"));
  EXPECT_FALSE(PasswordDialog()->isVisible());
  EXPECT_EQ(fake_.Next(), QByteArray("Pass:Schl\xC3\xBCssel"));
  EXPECT_EQ(form_->LoginPassword(), "Schl\xC3\xBCssel");
  ExpectStatus("connecting", kYellow);

  fake_.Send("legal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "connected"; }, 5000));
  ExpectStatus("connected", kLime);
  EXPECT_TRUE(PollTimer()->isActive());
  EXPECT_EQ(PollTimer()->interval(), 1000);
  EXPECT_FALSE(PollTimer()->isSingleShot());
  QApplication::processEvents();
  // After processEvents only the login has arrived, so the timer did not fire when it started.
  EXPECT_EQ(fake_.Messages().size(), 1) << "no poll at once: the first comes a period later";
  EXPECT_EQ(fake_.Next(), "repeat");
  EXPECT_EQ(fake_.Next(), "repeat") << "and the polls go on";
}

// Relays 1..6 follow bits 0..5 and are lime when set. For example, 300 sets bits 2, 3, 5 and 8,
// giving RRLLRL. K1 and K2 are lime while bits 7 and 6 are clear, so $80 (hex, 128) turns only K1
// red. "12abc" is read as its leading digits, 12.
TEST_F(ClientConnectionTest, StatesColourTheRelayAndInputFields) {
  LoggedIn();
  // Each state differs from the one before, so its arrival shows in ReceivedStatus.
  const struct {
    QByteArray text;
    std::int32_t value;
    std::string fields;  // REL 1..6, K1, K2
  } cases[] = {
      {"255", 255, "LLLLLLRR"}, {"0", 0, "RRRRRRLL"},   {"63", 63, "LLLLLLLL"},  {"300", 300, "RRLLRLLL"},
      {"193", 193, "LRRRRRRR"}, {"12abc", 12, "RRLLRRLL"}, {"$80", 128, "RRRRRRRL"}, {"-1", -1, "LLLLLLRR"},
  };
  for (const auto& c : cases) {
    ReceiveState(c.text, c.value);
    EXPECT_EQ(FieldColours(), c.fields) << c.text.toStdString();
  }
  // Text without leading digits counts as 0, which also leaves the connection up.
  ReceiveState("nonsense", 0);
  EXPECT_EQ(FieldColours(), "RRRRRRLL");
  ExpectStatus("connected", kLime);
}

// Each button sends the last state with one bit inverted: Button1 bit 0 (5 gives 4), Button4 bit 1
// (5 gives 7), Button5 bit 2 (193 gives 197), Button8 bit 5 (0 gives 32). ReceivedStatus takes the
// sent value at once, but the fields only recolour on the next state from the server.
TEST_F(ClientConnectionTest, TButtonsSendTheLastStateWithTheRelayBitInverted) {
  LoggedIn();
  const struct {
    QByteArray state;
    std::int32_t value;
    const char* button;
    QByteArray sent;
  } cases[] = {
      {"5", 5, "Button1", "4"},     {"5", 5, "Button4", "7"},       {"300", 300, "Button5", "40"},
      {"300", 300, "Button4", "302"}, {"193", 193, "Button5", "197"}, {"0", 0, "Button8", "32"},
  };
  for (const auto& c : cases) {
    ReceiveState(c.state, c.value);
    fake_.Skip();
    const auto before = FieldColours();
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    QByteArray sent = fake_.Next();
    while (sent == "repeat") sent = fake_.Next();
    EXPECT_EQ(sent, c.sent) << c.state.toStdString() << " " << c.button;
    EXPECT_EQ(form_->ReceivedStatus(), c.sent.toInt());
    EXPECT_EQ(FieldColours(), before) << "the fields wait for the next state";
  }
}

// "nolegal" after login makes the client close the socket and stop polling. The fields and the
// last value stay, and no error dialog is shown.
TEST_F(ClientConnectionTest, NoLegalDisconnectsAndKeepsTheFields) {
  LoggedIn();
  ReceiveState("193", 193);
  const auto fields = FieldColours();
  fake_.Send("nolegal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 5000));
  ExpectStatus("disconnected", kFuchsia);
  EXPECT_FALSE(PollTimer()->isActive());
  EXPECT_TRUE(fake_.WaitForClose()) << "the client closes the connection";
  EXPECT_EQ(FieldColours(), fields);
  EXPECT_EQ(form_->ReceivedStatus(), 193);
  EXPECT_FALSE(ErrorDialog()->isVisible());
}

TEST_F(ClientConnectionTest, WrongPasswordAnsweredNoLegalEndsTheConnection) {
  Greeted();
  ConfirmPassword("falsch");
  EXPECT_EQ(fake_.Next(), "Pass:falsch");
  fake_.Send("nolegal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 5000));
  EXPECT_TRUE(fake_.WaitForClose());
  // A refused login does not connect again by itself.
  EXPECT_EQ(fake_.Accepted(), 1) << "no retry";
}

// Disconnecting keeps the last value, so a T click afterwards still inverts bit 0 locally (255
// gives 254) without sending or showing an error.
TEST_F(ClientConnectionTest, DisconnectButtonClosesAndKeepsTheFieldsAndTheValue) {
  LoggedIn();
  ReceiveState("255", 255);
  QTest::mouseClick(Button("Button3"), Qt::LeftButton);
  ExpectStatus("disconnected", kFuchsia);
  EXPECT_FALSE(PollTimer()->isActive());
  EXPECT_TRUE(fake_.WaitForClose());
  EXPECT_EQ(FieldColours(), "LLLLLLRR");
  EXPECT_EQ(form_->ReceivedStatus(), 255);
  QTest::mouseClick(Button("Button1"), Qt::LeftButton);
  EXPECT_EQ(form_->ReceivedStatus(), 254);
  QTest::qWait(100);
  EXPECT_FALSE(ErrorDialog()->isVisible()) << "a T click without connection sends nothing and shows nothing";
}

// A second connect, even with a changed address, must not open another connection or disturb the
// present one.
TEST_F(ClientConnectionTest, ConnectWhileConnectedChangesNothing) {
  LoggedIn();
  ClickConnect();
  AddressField()->setEditText("localhost");
  ClickConnect();
  QTest::qWait(200);
  EXPECT_EQ(fake_.Accepted(), 1);
  ExpectStatus("connected", kLime);
  EXPECT_NE(fake_.Peer()->state(), QAbstractSocket::UnconnectedState);
  EXPECT_FALSE(ErrorDialog()->isVisible());
  EXPECT_EQ(ErrorBox(), nullptr);
}

// The password confirmed earlier in the run is already filled in when the dialog opens again.
TEST_F(ClientConnectionTest, SecondLoginOfTheRunOffersThePasswordEnteredFirst) {
  LoggedIn();
  QTest::mouseClick(Button("Button3"), Qt::LeftButton);
  ASSERT_TRUE(fake_.WaitForClose());
  Greeted();
  EXPECT_EQ(Child<QLineEdit>(PasswordDialog(), "Edit1")->text(), "geheim");
  QTest::mouseClick(Child<QPushButton>(PasswordDialog(), "Button1"), Qt::LeftButton);
  EXPECT_EQ(fake_.Next(), "Pass:geheim");
}

// A close by the server ends the session like the Disconnect button, with no error dialog, and a
// later connect still succeeds.
TEST_F(ClientConnectionTest, ServerClosingEndsTheConnectionQuietly) {
  LoggedIn();
  ReceiveState("63", 63);
  fake_.Peer()->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 5000));
  ExpectStatus("disconnected", kFuchsia);
  EXPECT_FALSE(PollTimer()->isActive());
  QTest::qWait(100);
  EXPECT_FALSE(ErrorDialog()->isVisible()) << "an orderly close is no error";
  EXPECT_EQ(form_->ReceivedStatus(), 63);
  // And the next connect works.
  Greeted();
}

TEST_F(ClientConnectionTest, RefusedConnectionShowsTheErrorDialogAndKeepsTheStatus) {
  // The probe takes a free port and is destroyed at the end of the block, so nothing listens on
  // that port and the connect is refused.
  quint16 closedPort;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  PortField()->setText(QString::number(closedPort));
  ClickConnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorDialog()->isVisible(); }, 5000));
  ExpectStatus("disconnected", kFuchsia);
  QTest::mouseClick(Child<QPushButton>(ErrorDialog(), "Button1"), Qt::LeftButton);
  EXPECT_FALSE(ErrorDialog()->isVisible());
  // The socket is ready for the next attempt.
  PortField()->setText(QString::number(fake_.Port()));
  Greeted();
}

// An empty address never reaches the fake controller. The error dialog appears and the status
// stays disconnected.
TEST_F(ClientConnectionTest, EmptyAddressShowsTheErrorDialog) {
  AddressField()->setEditText("");
  ClickConnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorDialog()->isVisible(); }, 10000));
  ExpectStatus("disconnected", kFuchsia);
  EXPECT_EQ(fake_.Accepted(), 0);
}

TEST_F(ClientConnectionTest, HexadecimalPortIsAccepted) {
  // A port written as "$" plus hex digits is accepted, e.g. "$1f90" for 8080.
  PortField()->setText("$" + QString::number(fake_.Port(), 16));
  const int before = fake_.Accepted();
  ClickConnect();
  EXPECT_TRUE(fake_.WaitForConnections(before + 1));
}

// Closing the window first closes the connection, then writes the address list back in the same
// CRLF form it was read in.
TEST_F(ClientConnectionTest, ClosingTheWindowReleasesTheConnectionThenWritesTheList) {
  LoggedIn();
  ASSERT_TRUE(CloseWindow());
  EXPECT_TRUE(fake_.WaitForClose());
  EXPECT_EQ(Ini(), "127.0.0.1\r\n");
}

// Socket events while the password dialog is open.

TEST_F(ClientConnectionTest, ServerClosingWhileAskingSendsNoLoginLater) {
  // When its connection ends, the dialog is hidden. An Ok clicked later, while a new connection
  // stands, must send nothing within 300 ms.
  Greeted();
  fake_.Peer()->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 5000));
  EXPECT_FALSE(PasswordDialog()->isVisible()) << "the dialog goes with its connection";
  EXPECT_FALSE(ErrorDialog()->isVisible());

  // A late Ok of that dialog must not reach the next connection.
  ClickConnect();
  ASSERT_TRUE(fake_.WaitForConnections(2));
  QTest::mouseClick(Child<QPushButton>(PasswordDialog(), "Button1"), Qt::LeftButton);
  EXPECT_EQ(fake_.Next(300), QByteArray());
}

TEST_F(ClientConnectionTest, NoLegalWhileAskingClosesWithoutLogin) {
  Greeted();
  fake_.Send("nolegal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return StatusText() == "disconnected"; }, 5000));
  EXPECT_FALSE(PasswordDialog()->isVisible());
  EXPECT_TRUE(fake_.WaitForClose());
  EXPECT_TRUE(fake_.Messages().isEmpty());
}

// Further greetings while the dialog is open neither open a second visible Form3 nor cause a
// second login.
TEST_F(ClientConnectionTest, RepeatedGreetingOpensNoSecondDialogAndLogsInOnce) {
  Greeted();
  fake_.Send("connect");
  QTest::qWait(100);
  fake_.Send("connect");
  QTest::qWait(100);
  int visible = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) visible += w->isVisible() && w->objectName() == "Form3";
  EXPECT_EQ(visible, 1);
  ConfirmPassword("geheim");
  EXPECT_EQ(fake_.Next(), "Pass:geheim");
  EXPECT_EQ(fake_.Next(300), QByteArray()) << "one login only";
}

// A state that arrives before the password is confirmed still colours the fields, and the dialog
// stays open for the login.
TEST_F(ClientConnectionTest, StateWhileAskingColoursTheFieldsAndKeepsTheDialog) {
  Greeted();
  ReceiveState("255", 255);
  EXPECT_EQ(Colour(Label("Label3")), kLime);
  EXPECT_TRUE(PasswordDialog()->isVisible());
  ConfirmPassword("geheim");
  EXPECT_EQ(fake_.Next(), "Pass:geheim");
}

}  // namespace
