// The remote server on real sockets on 127.0.0.1, driven through the main window.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <random>

#include "controller/core/tform1_runtime.h"
#include "controller/remote/server_socket.h"
#include "controller/remote/tform3.h"
#include "tests/support/window_fixture.h"

using namespace kontavo;

namespace {

// A fixed wall clock for the form; Tick moves its seconds forward by hand, so the timer code sees
// time pass without waiting.
class FakeClock final : public WallClock {
 public:
  LocalTime now{2026, 12, 16, 10, 0, 0, 30, 3};
  LocalTime Now() override { return now; }
};

// A client of the remote protocol in the test's own event loop.
class Peer {
 public:
  explicit Peer(quint16 port, const char* from = nullptr) {
    // Binding to another loopback address before connecting gives the peer its own source address,
    // which the login throttle counts by.
    if (from) socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost(QHostAddress::LocalHost, port);
  }
  // What arrives next (everything waiting once something is there), or empty after 10 s.
  QByteArray Next() {
    (void)QTest::qWaitFor(
        [&] { return socket.bytesAvailable() > 0 || socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    // readAll takes everything that is waiting, so two answers sent close together can arrive as
    // one.
    return socket.readAll();
  }
  void Send(const QByteArray& text) {
    socket.write(text);
    // flush writes the bytes out now instead of at a later turn of the event loop.
    socket.flush();
  }
  // Nothing arrives for a while.
  bool Silent(int ms = 200) {
    // qWait keeps the event loop running, so the server and this socket are both served in the
    // meantime.
    QTest::qWait(ms);
    return socket.bytesAvailable() == 0;
  }
  void LogIn(const QByteArray& password) {
    ASSERT_EQ(Next(), "connect");
    Send("Pass:" + password);
    ASSERT_EQ(Next(), "legal");
  }
  QTcpSocket socket;
};

// Indicator colours are read from the label's Window palette role.
QColor Colour(QLabel* label) { return label->palette().color(QPalette::Window); }

class RemoteServerTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The form uses the fake clock, and port 0 lets the system pick a free port. Ticking CheckBox7
    // starts listening, with geheim as the stored password.
    Form().runtime().clock = &clock_;
    Form().runtime().RemotePort = "0";
    Form().runtime().Password.SetNew("geheim");
    Form().CheckBox7->setChecked(true);
    // ListeningPort reports the port that was actually picked.
    port_ = Form().ServerSocket1->ListeningPort();
    ASSERT_NE(port_, 0);
  }
  void Tick() {
    clock_.now.second += 1;
    // Timer2Timer is called directly instead of waiting for the timer.
    Form().Timer2Timer();
  }
  bool Listening() { return Form().ServerSocket1->isListening(); }
  bool WaitForConnections(int n) {
    return QTest::qWaitFor([&] { return Form().ServerSocket1->Connections() == n; }, 10000);
  }

  FakeClock clock_;
  quint16 port_ = 0;
};

TEST_F(RemoteServerTest, GreetsChecksTheLoginAndServesPollsAndRelayBytes) {
  EXPECT_EQ(Form().CheckBox7->toolTip(), QStringLiteral("Port %1").arg(port_));
  // Label58 is red while no client is connected and lime while one is.
  EXPECT_EQ(Colour(Form().Label58), ui::kRed);
  Peer peer(port_);
  // Every connection is greeted with connect before anything else is sent.
  ASSERT_EQ(peer.Next(), "connect");
  EXPECT_EQ(Colour(Form().Label58), ui::kLime);

  Form().state().status = 193;
  peer.Send("repeat");
  // A poll before login gets no answer at all.
  EXPECT_TRUE(peer.Silent());
  peer.Send("Pass:falsch");
  EXPECT_EQ(peer.Next(), "nolegal");
  peer.Send("Pass:geheim");
  EXPECT_EQ(peer.Next(), "legal");
  peer.Send("repeat");
  EXPECT_EQ(peer.Next(), "193");
  peer.Send("197");
  // A relay byte is taken without an answer and changes the form's status.
  EXPECT_TRUE(peer.Silent());
  EXPECT_EQ(Form().state().status, 197);
  peer.Send("Pass:falsch");  // a failed login keeps the connection logged in
  EXPECT_EQ(peer.Next(), "nolegal");
  peer.Send("repeat");
  EXPECT_EQ(peer.Next(), "197");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join('|').toStdString();
}

TEST_F(RemoteServerTest, EachConnectionLogsInForItselfAndTheIndicatorCountsThem) {
  auto first = std::make_unique<Peer>(port_);
  first->LogIn("geheim");
  Peer second(port_);
  ASSERT_EQ(second.Next(), "connect");
  second.Send("repeat");
  EXPECT_TRUE(second.Silent());

  // A graceful disconnect brings the server's connection count down to one.
  first->socket.disconnectFromHost();
  ASSERT_TRUE(WaitForConnections(1));
  EXPECT_EQ(Colour(Form().Label58), ui::kLime);  // one client is still there

  // Reconnecting starts without a login.
  first = std::make_unique<Peer>(port_);
  ASSERT_EQ(first->Next(), "connect");
  first->Send("repeat");
  EXPECT_TRUE(first->Silent());

  first.reset();
  // abort drops the connection at once; with both clients gone the indicator turns red again.
  second.socket.abort();
  ASSERT_TRUE(WaitForConnections(0));
  EXPECT_EQ(Colour(Form().Label58), ui::kRed);
}

TEST_F(RemoteServerTest, MessagesAfterALoginWaitForItsVerdict) {
  Peer peer(port_);
  ASSERT_EQ(peer.Next(), "connect");
  Form().state().status = 42;
  peer.Send("Pass:geheim");
  // Waits until the password check is in progress before sending the poll.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().ServerSocket1->LoginsInProgress() == 1; }, 10000));
  peer.Send("repeat");
  QByteArray got;
  // Collects bytes until seven have arrived, since legal and 42 may come in one read or in two.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    got += peer.socket.readAll();
    return got.size() >= 7;
  }, 10000));
  // The poll is answered only after the login verdict, in order, and with the session already
  // logged in.
  EXPECT_EQ(got, "legal42");
}

TEST_F(RemoteServerTest, OrderlyStopAsksTheClientToLeaveAndClosesAtTheNextTick) {
  Peer peer(port_);
  peer.LogIn("geheim");
  // With a logged-in client, clearing the box only requests a stop, and the server keeps
  // listening.
  Form().CheckBox7->setChecked(false);
  EXPECT_TRUE(Listening());
  EXPECT_EQ(Form().state().stop, StopHandshake::StopRequested);

  Tick();  // nothing is due yet
  EXPECT_TRUE(Listening());
  peer.Send("repeat");
  // The next message is answered with nolegal instead of being handled.
  EXPECT_EQ(peer.Next(), "nolegal");
  EXPECT_EQ(Form().state().stop, StopHandshake::RejectSent);
  peer.Send("Pass:geheim");
  // After the rejection even a right login gets no answer.
  EXPECT_TRUE(peer.Silent());

  peer.socket.disconnectFromHost();
  // The client leaving makes the close due, but the server listens on until the next tick.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().state().stop == StopHandshake::CloseDue; }, 10000));
  EXPECT_EQ(Colour(Form().Label58), ui::kRed);
  EXPECT_TRUE(Listening());
  Tick();
  EXPECT_FALSE(Listening());
  EXPECT_EQ(Form().state().stop, StopHandshake::Idle);
  // The tooltip that shows the port is cleared when listening ends.
  EXPECT_TRUE(Form().CheckBox7->toolTip().isEmpty());

  Peer late(port_);
  // A late client gets no greeting: Next returns empty once the connection is refused, or after
  // its 10 s wait.
  EXPECT_TRUE(late.Next().isEmpty());
}

TEST_F(RemoteServerTest, ClearingTheBoxWithoutAClientClosesAtOnce) {
  Form().CheckBox7->setChecked(false);
  EXPECT_FALSE(Listening());
  EXPECT_EQ(Form().state().stop, StopHandshake::Idle);
}

TEST_F(RemoteServerTest, TickingTheBoxAgainCancelsAPendingStop) {
  Peer peer(port_);
  peer.LogIn("geheim");
  Form().CheckBox7->setChecked(false);
  // Ticking the box again before the close keeps both the server and the client's login.
  Form().CheckBox7->setChecked(true);
  EXPECT_EQ(Form().state().stop, StopHandshake::Idle);
  EXPECT_TRUE(Listening());
  Form().state().status = 7;
  peer.Send("repeat");
  EXPECT_EQ(peer.Next(), "7");
}

TEST_F(RemoteServerTest, AClientLeavingUnaskedDuringAStopLetsTheServerClose) {
  auto peer = std::make_unique<Peer>(port_);
  ASSERT_EQ(peer->Next(), "connect");
  Form().CheckBox7->setChecked(false);
  // The client leaves without having been sent nolegal, and its close alone makes the stop due.
  peer.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().state().stop == StopHandshake::CloseDue; }, 10000));
  Tick();
  EXPECT_FALSE(Listening());
}

TEST_F(RemoteServerTest, APortTakenByAnotherProgramClearsTheBoxSilently) {
  QTcpServer other;
  // Another listener holds a port on all IPv4 addresses, and the form is then pointed at that
  // port.
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  Form().CheckBox7->setChecked(false);
  // The low 16 bits count: 65536 more is the same port.
  Form().runtime().RemotePort = std::to_string(other.serverPort() + 65536);
  Form().CheckBox7->setChecked(true);
  // The failed start unticks the box, and no error is reported.
  EXPECT_FALSE(Form().CheckBox7->isChecked());
  EXPECT_FALSE(Listening());
  EXPECT_TRUE(errors_.isEmpty());
  // Closing the form writes konf.ini: the third line holds the port as stored and the twelfth line
  // holds the cleared switch.
  Form().FormClose();
  QFile konf(Path("konf.ini"));
  ASSERT_TRUE(konf.open(QIODevice::ReadOnly));
  // Splitting at LF leaves each CR at the end of its line, hence the trimmed() calls below.
  const QList<QByteArray> lines = konf.readAll().split('\n');
  ASSERT_GE(lines.size(), 12);
  EXPECT_EQ(lines[2].trimmed(), QByteArray::number(other.serverPort() + 65536));
  EXPECT_EQ(lines[11].trimmed(), "0");
}

TEST_F(RemoteServerTest, AnotherPortWhileAStopIsPendingFailsTheStart) {
  Peer peer(port_);
  ASSERT_EQ(peer.Next(), "connect");
  Form().CheckBox7->setChecked(false);
  // With another port while a stop is pending, the start fails, the box is cleared and the
  // connected client is gone.
  Form().runtime().RemotePort = "1";
  Form().CheckBox7->setChecked(true);
  EXPECT_FALSE(Form().CheckBox7->isChecked());
  EXPECT_FALSE(Listening());
  EXPECT_EQ(Form().ServerSocket1->Connections(), 0);
  EXPECT_EQ(Colour(Form().Label58), ui::kRed);
}

TEST_F(RemoteServerTest, ClosingTheWindowReleasesTheServerAndItsConnections) {
  Peer peer(port_);
  peer.LogIn("geheim");
  // FormClose stops listening and closes the connections, so the peer sees its socket
  // disconnected.
  Form().FormClose();
  EXPECT_FALSE(Listening());
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
}

TEST_F(RemoteServerTest, ThrottlesWrongLoginsPerAddressButNotOthers) {
  Peer guesser(port_, "127.0.0.2");
  ASSERT_EQ(guesser.Next(), "connect");
  // Each wrong login is answered, the later ones after growing delays.
  for (int i = 0; i < LoginThrottle::kFreeFailures + 3; ++i) {
    guesser.Send("Pass:falsch");
    ASSERT_EQ(guesser.Next(), "nolegal") << i;
  }
  // Its next guess waits a second or more; a right password from 127.0.0.1 does not.
  guesser.Send("Pass:falsch");
  Peer user(port_);
  ASSERT_EQ(user.Next(), "connect");
  user.Send("Pass:geheim");
  EXPECT_EQ(user.Next(), "legal");
  // The user's login has finished while the guesser's answer is still held back.
  EXPECT_EQ(guesser.socket.bytesAvailable(), 0);
  EXPECT_EQ(guesser.Next(), "nolegal");
}

TEST_F(RemoteServerTest, AFloodCostsBoundedMemoryAndLeavesTheServerServing) {
  std::mt19937 random(7);
  // One MiB of random bytes from a fixed seed, so the flood is the same on every run.
  QByteArray noise(1 << 20, '\0');
  for (char& b : noise) b = static_cast<char>(random() % 256);
  noise.replace('P', 'p');  // no piece may look like a login
  Peer flooder(port_);
  ASSERT_EQ(flooder.Next(), "connect");
  Form().state().status = 33;
  flooder.Send(noise);
  // Waits until every byte has left the client, then briefly for the server to read them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return flooder.socket.bytesToWrite() == 0; }, 30000));
  QTest::qWait(100);
  EXPECT_EQ(flooder.socket.bytesAvailable(), 0);
  EXPECT_EQ(Form().state().status, 33);  // not logged in: nothing is handled
  // Each socket on the server side keeps its read buffer within kMaxMessageBytes, which bounds the
  // memory used per connection.
  for (QTcpSocket* s : Form().ServerSocket1->findChildren<QTcpSocket*>())
    EXPECT_LE(s->readBufferSize(), TServerSocket::kMaxMessageBytes);

  // Logged in, the same flood is a run of relay-byte commands and then polls still work.
  flooder.Send("Pass:geheim");
  ASSERT_EQ(flooder.Next(), "legal");
  flooder.Send(noise);
  ASSERT_TRUE(QTest::qWaitFor([&] { return flooder.socket.bytesToWrite() == 0; }, 30000));
  QTest::qWait(100);
  Form().state().status = 5;
  flooder.Send("repeat");
  EXPECT_EQ(flooder.Next(), "5");

  Peer other(port_);
  // A second client can still log in after the flood.
  other.LogIn("geheim");
}

TEST_F(RemoteServerTest, ALoginInOneBytePiecesIsNoLogin) {
  Peer peer(port_);
  ASSERT_EQ(peer.Next(), "connect");
  // One byte is sent every 10 ms, so Pass:geheim never arrives as a whole message.
  for (char c : QByteArray("Pass:geheim")) {
    peer.Send(QByteArray(1, c));
    QTest::qWait(10);
  }
  QTest::qWait(200);
  QByteArray got = peer.socket.readAll();
  // Once every nolegal is stripped nothing is left, so no piece was taken as a right login.
  got.replace("nolegal", "");
  EXPECT_TRUE(got.isEmpty()) << got.toStdString();
  peer.Send("repeat");
  // The session is still logged out, so the poll goes unanswered.
  EXPECT_TRUE(peer.Silent());
}

TEST_F(RemoteServerTest, APeerResetIsACloseAndARealErrorShowsOneBoxAtATime) {
  TForm1::errorBoxSink = nullptr;
  {
    Peer resetter(port_);
    ASSERT_EQ(resetter.Next(), "connect");
    // SO_LINGER switched on with a zero timeout makes close reset the connection instead of
    // shutting it down normally.
    struct linger hard{1, 0};
    ASSERT_EQ(::setsockopt(int(resetter.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    resetter.socket.close();  // sends RST
  }
  ASSERT_TRUE(WaitForConnections(0));
  // A reset is treated as a close, and no error box appears.
  EXPECT_TRUE(Form().findChildren<QMessageBox*>().isEmpty());

  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 20; ++i) {
    peers.push_back(std::make_unique<Peer>(port_));
    ASSERT_EQ(peers.back()->Next(), "connect");
  }
  // Raises errorOccurred on all 20 sockets on the server side at once.
  for (QTcpSocket* s : Form().ServerSocket1->findChildren<QTcpSocket*>())
    emit s->errorOccurred(QAbstractSocket::NetworkError);
  const QList<QMessageBox*> boxes = Form().findChildren<QMessageBox*>();
  // Only one box is shown however many sockets fail, and each failing socket is counted as closed.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), QStringLiteral("Asynchroner Socket-Fehler %1").arg(int(QAbstractSocket::NetworkError)));
  EXPECT_EQ(Form().ServerSocket1->Connections(), 0);  // an error counts as a close
  EXPECT_EQ(Colour(Form().Label58), ui::kRed);
  EXPECT_TRUE(Form().Timer1->isActive());

  // Once the box is closed, a new error may show a box again.
  boxes[0]->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().findChildren<QMessageBox*>().isEmpty(); }, 5000));
  Peer next(port_);
  ASSERT_EQ(next.Next(), "connect");
  for (QTcpSocket* s : Form().ServerSocket1->findChildren<QTcpSocket*>())
    emit s->errorOccurred(QAbstractSocket::NetworkError);
  EXPECT_EQ(Form().findChildren<QMessageBox*>().size(), 1);
}

// Raw non-blocking client sockets, for many connections at once.
int ConnectRaw(quint16 port) {
  // Non-blocking, so connect returns at once and many connections can be opened from one thread;
  // its result is not checked, as it is usually still in progress.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Reads what each socket has got so far into `got`; true once `done` holds for all.
template <typename Done>
bool PumpRaw(const std::vector<int>& fds, std::vector<std::string>& got, Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    // Each pass runs the event loop for 5 ms, so the server can accept and answer in between.
    QTest::qWait(5);
    bool all = true;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      char buf[256];
      // recv on a non-blocking socket returns -1 when nothing is waiting, which leaves got
      // unchanged.
      const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
      if (n > 0) got[i].append(buf, static_cast<std::size_t>(n));
      // Sockets that already meet done are still read, so any extra bytes would make done false
      // again.
      all = all && done(got[i]);
    }
    if (all) return true;
  }
  return false;
}

// Sets this process's descriptor limit for the lifetime of the object.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST_F(RemoteServerTest, AThousandConnectionsAreEachGreetedAndServed) {
  rlimit hard{};
  ::getrlimit(RLIMIT_NOFILE, &hard);
  DescriptorLimit limit(std::min<rlim_t>(hard.rlim_max, 8192));  // two descriptors per connection
  // The threshold of 2200 leaves room above the 2000 descriptors for the process's other
  // descriptors.
  if (!limit.ok() || std::min<rlim_t>(hard.rlim_max, 8192) < 2200) GTEST_SKIP() << "too few file descriptors allowed";
  Form().runtime().Password.SetNew("");  // an empty password: no hashing cost in this test
  constexpr int kCount = 1000;
  std::vector<int> fds;
  std::vector<std::string> got(kCount);
  // All thousand connections are started before the pump runs the event loop, so the server must
  // accept them as a batch.
  for (int i = 0; i < kCount; ++i) fds.push_back(ConnectRaw(port_));
  ASSERT_TRUE(PumpRaw(fds, got, [](const std::string& s) { return s == "connect"; }, 60000))
      << std::count(got.begin(), got.end(), "connect") << " greeted, " << Form().ServerSocket1->Connections() << " accepted";
  EXPECT_EQ(Form().ServerSocket1->Connections(), kCount);
  // With the empty password stored, Pass: alone logs each connection in.
  for (int fd : fds) ASSERT_EQ(::send(fd, "Pass:", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(PumpRaw(fds, got, [](const std::string& s) { return s == "connectlegal"; }, 60000));
  Form().state().status = 200;
  for (int fd : fds) ASSERT_EQ(::send(fd, "repeat", 6, MSG_NOSIGNAL), 6);
  // Each client has now received exactly the greeting, legal and the status, and nothing more.
  ASSERT_TRUE(PumpRaw(fds, got, [](const std::string& s) { return s == "connectlegal200"; }, 60000));
  EXPECT_TRUE(Form().Timer1->isActive());
  for (int fd : fds) ::close(fd);
  EXPECT_TRUE(WaitForConnections(0));
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // User and system CPU time added together, in seconds.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(RemoteServerTest, OutOfDescriptorsPausesAcceptingAndResumesWithoutSpinning) {
  constexpr int kClients = 40;
  std::vector<int> fds;
  std::vector<std::string> got(kClients);
  for (int i = 0; i < kClients; ++i) fds.push_back(ConnectRaw(port_));  // before the limit is lowered
  // The lowest free descriptor number plus a few: the server can accept only that many.
  const int probe = ::dup(0);
  ::close(probe);
  int accepted = 0;
  {
    DescriptorLimit limit(static_cast<rlim_t>(probe + 8));
    ASSERT_TRUE(limit.ok());
    const double cpu0 = CpuSeconds();
    // Not every client can be greeted under the limit, so this pump is expected to time out and
    // its result is not used.
    PumpRaw(fds, got, [](const std::string& s) { return s == "connect"; }, 1500);
    const double cpu = CpuSeconds() - cpu0;
    for (const std::string& s : got) accepted += s == "connect";
    EXPECT_LT(accepted, kClients);
    EXPECT_GT(accepted, 0);
    // Less than 0.75 s of CPU over 1.5 s of waiting shows that the server does not retry accepting
    // in a busy loop.
    EXPECT_LT(cpu, 0.75) << "accepting must not spin on the error";
    // Some clients leave; their descriptors let the waiting ones in.
    for (int i = 0; i < kClients; ++i)
      if (got[i] == "connect") {
        ::close(fds[i]);
        // Marked -1 so that only the clients still waiting are collected below.
        fds[i] = -1;
      }
  }
  std::vector<int> waiting;
  std::vector<std::string> rest;
  for (int i = 0; i < kClients; ++i)
    if (fds[i] >= 0) {
      waiting.push_back(fds[i]);
      rest.push_back(got[i]);
    }
  // With the limit restored and descriptors freed, every remaining client gets its greeting.
  EXPECT_TRUE(PumpRaw(waiting, rest, [](const std::string& s) { return s == "connect"; }, 20000));
  for (int fd : waiting) ::close(fd);
}

TEST_F(WindowFixture, KonfIniRemoteSwitchStartsTheServerAtStartUp) {
  QFile konf(Path("konf.ini"));
  ASSERT_TRUE(konf.open(QIODevice::WriteOnly));
  // Lines one, two and four to eleven are empty, line three is port 0 and line twelve is 1, so the
  // switch is on and no password is stored.
  konf.write("\r\n\r\n0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n");
  konf.close();
  EXPECT_TRUE(Form().CheckBox7->isChecked());
  ASSERT_TRUE(Form().ServerSocket1->isListening());
  Peer peer(Form().ServerSocket1->ListeningPort());
  ASSERT_EQ(peer.Next(), "connect");
  peer.Send("Pass:");  // no password stored: the empty one
  EXPECT_EQ(peer.Next(), "legal");
}

class RemoteDialogTest : public WindowFixture {
 protected:
  // Opens the dialog with IP and runs `inside` while it is shown.
  void WithDialog(const std::function<void(TForm3&)>& inside) {
    bool ran = false;
    // Queued with a zero timer so that it runs inside the dialog once the button click below has
    // opened it.
    QTimer::singleShot(0, &Form(), [&] {
      auto* dialog = Form().findChild<TForm3*>("Form3");
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->isVisible());
      ran = true;
      inside(*dialog);
      // Closes the dialog if `inside` left it open, so that the click below returns.
      if (dialog->isVisible()) dialog->reject();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A 20 s watchdog closes the dialog if the check never ran, so a failure cannot hang the test.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      if (auto* d = Form().findChild<TForm3*>("Form3")) d->reject();
    });
    watchdog.start(20000);
    Find<QPushButton>("Button13")->click();
    // The click returns only after the dialog is closed, and by then the check must have run.
    EXPECT_TRUE(ran);
  }
};

TEST_F(RemoteDialogTest, OpensWithTheStoredPortAndAnEmptyPasswordField) {
  Form().runtime().RemotePort = "26535";
  WithDialog([](TForm3& d) {
    EXPECT_EQ(d.windowTitle(), "IP Remote Config");
    EXPECT_EQ(d.size(), QSize(237, 137));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.findChild<QLabel*>("Label1")->text(), "Port ");
    EXPECT_EQ(d.findChild<QLabel*>("Label2")->text(), "Kennwort");
    EXPECT_EQ(d.findChild<QPushButton*>("Button1")->text(), "Ok");
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit1")->text(), "26535");
    EXPECT_TRUE(d.findChild<QLineEdit*>("Edit2")->text().isEmpty());
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit2")->echoMode(), QLineEdit::Password);
    // Typed and left with the close box: dropped.
    d.findChild<QLineEdit*>("Edit1")->setText("1234");
    QTest::keyClicks(d.findChild<QLineEdit*>("Edit2"), "neu");
  });
  // Closing without Ok leaves both the port and the empty password unchanged.
  EXPECT_EQ(Form().runtime().RemotePort, "26535");
  EXPECT_TRUE(Form().runtime().Password.Verify(""));
  WithDialog([](TForm3& d) {
    // The next opening shows the stored port again, not what was typed before.
    EXPECT_EQ(d.findChild<QLineEdit*>("Edit1")->text(), "26535");
    EXPECT_TRUE(d.findChild<QLineEdit*>("Edit2")->text().isEmpty());
  });
}

TEST_F(RemoteDialogTest, OkStoresThePortAsTypedAndANewPasswordAsAHash) {
  Form().runtime().RemotePort = "26535";
  WithDialog([](TForm3& d) {
    d.findChild<QLineEdit*>("Edit1")->setText(" 80x80 ");
    d.findChild<QLineEdit*>("Edit2")->setText(QStringLiteral("Kennwört"));
    d.findChild<QPushButton*>("Button1")->click();
    EXPECT_FALSE(d.isVisible());
  });
  // The port is stored exactly as typed, blanks and letters included.
  EXPECT_EQ(Form().runtime().RemotePort, " 80x80 ");
  EXPECT_TRUE(IsPasswordHashLine(Form().runtime().Password.StoredLine()));
  EXPECT_TRUE(Form().runtime().Password.Verify("Kennwört"));
  // The plain text does not appear in the stored line.
  EXPECT_EQ(Form().runtime().Password.StoredLine().find("Kennw"), std::string::npos);

  const std::string hash = Form().runtime().Password.StoredLine();
  WithDialog([](TForm3& d) {
    EXPECT_TRUE(d.findChild<QLineEdit*>("Edit2")->text().isEmpty());
    d.findChild<QLineEdit*>("Edit1")->setText("4711");
    d.findChild<QPushButton*>("Button1")->click();
  });
  EXPECT_EQ(Form().runtime().RemotePort, "4711");
  EXPECT_EQ(Form().runtime().Password.StoredLine(), hash);  // an empty field keeps the password
}

TEST_F(RemoteDialogTest, ActivatingTheMainWindowRefillsTheDialog) {
  Form().runtime().RemotePort = "1";
  auto* dialog = Form().findChild<TForm3*>("Form3");
  dialog->Edit1->setText("typed");
  dialog->Edit2->setText("typed");
  QEvent activate(QEvent::WindowActivate);
  // A WindowActivate event sent to the main window makes the dialog show the stored port again and
  // clears its password field.
  QCoreApplication::sendEvent(&Form(), &activate);
  EXPECT_EQ(dialog->Edit1->text(), "1");
  EXPECT_TRUE(dialog->Edit2->text().isEmpty());
}

}  // namespace
