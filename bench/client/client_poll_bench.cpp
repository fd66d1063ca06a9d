// CPU time of the client while it is connected and polling once a second. A forked child
// plays the controller on 127.0.0.1 (greeting, login, a state for every poll); the client's
// window runs in this process, so RUSAGE_SELF counts the client alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/dialogs.h"
#include "client/tform1.h"

namespace {

// Serves one client: "connect", "legal" after the login, "193" for every "repeat".
[[noreturn]] void ServeOne(int listener) {
  // Accepts a single client. Each recv is taken as one whole message, so a message split across
  // reads, or two joined in one read, would not match.
  const int peer = ::accept(listener, nullptr, nullptr);
  if (peer < 0) _exit(1);
  ::send(peer, "connect", 7, 0);
  char buffer[256];
  long polls = 0;
  for (;;) {
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    const std::string message(buffer, static_cast<std::size_t>(n));
    if (message.rfind("Pass:", 0) == 0) {
      ::send(peer, "legal", 5, 0);
    } else if (message == "repeat") {
      ::send(peer, "193", 3, 0);
      ++polls;
    }
  }
  std::fprintf(stderr, "server: %ld polls answered\n", polls);
  // _exit leaves the child without running the exit handlers it inherited from the parent.
  _exit(0);
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel pick a port, and getsockname reads it back so the client can
  // be pointed at it.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  const pid_t server = fork();
  // The child never returns from ServeOne. The parent closes its own copy of the listener; the
  // child keeps its copy.
  if (server == 0) ServeOne(listener);
  ::close(listener);

  // Overwrite flag 0 keeps any platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  // Files the client uses in its current folder land in the temp folder.
  QDir::setCurrent(dir.path());
  TForm1 form;
  form.show();
  form.Edit1->setText(QString::number(ntohs(address.sin_port)));
  form.ComboBox1->setEditText("127.0.0.1");
  form.Button2->click();
  if (!QTest::qWaitFor([&] { return form.Form3->isVisible(); }, 5000)) return 2;
  form.Form3->Edit1->setText("bench");
  form.Form3->Button1->click();
  if (!QTest::qWaitFor([&] { return form.Label2->text() == "connected"; }, 5000)) return 3;

  // CPU is counted only from here, so start-up and login are excluded.
  const double cpuStart = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  // A plain event loop: QTest::qWait would wake every few milliseconds itself.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  const double cpu = CpuSeconds() - cpuStart;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  // 193 must match the state the child sends for every "repeat".
  const bool stillConnected = form.Label2->text() == "connected" && form.ReceivedStatus() == 193;

  form.Button3->click();
  int status = 0;
  // Returns only once the child's loop ends, which needs recv to report the peer's close or an
  // error.
  waitpid(server, &status, 0);
  std::printf("connected and polling for %.1f s (%s)\n", elapsed, stillConnected ? "state 193 shown" : "CONNECTION LOST");
  std::printf("client CPU time %.3f s = %.3f %% of one core (target < 1 %%)\n", cpu, 100.0 * cpu / elapsed);
  return stillConnected ? 0 : 4;
}
