#include "controller/core/tform1_quit.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "controller/core/tform1_log.h"

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int sig) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(sig);
  // Only async-signal-safe work here: the byte waits in the pipe until the loop reads it.
  [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
  errno = savedErrno;
}

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void TakeQuitSignals() {
  if (quitPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitPipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t quit;
  sigemptyset(&quit);
  for (int sig : kQuitSignals) {
    ::sigaction(sig, &action, nullptr);
    sigaddset(&quit, sig);
  }
  ::sigprocmask(SIG_UNBLOCK, &quit, nullptr);
}

void CloseOnQuitSignals(QWidget* mainWindow) {
  TakeQuitSignals();
  if (quitPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, mainWindow);
  QPointer<QWidget> window(mainWindow);
  QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
    char buffer[16];
    int sig = 0;
    for (ssize_t n; (n = ::read(quitPipe[0], buffer, sizeof buffer)) > 0;) sig = buffer[0];
    if (window && !window->property(kUnattendedCloseProperty).toBool())
      qCInfo(kontavo::lcApp, "%s received: closing", sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "quit signal");
    // A modal dialog over the window would keep its own event loop running.
    for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i) QApplication::activeModalWidget()->close();
    if (window) {
      // Nobody may be there to answer a message box at the end of a session.
      window->setProperty(kUnattendedCloseProperty, true);
      window->close();
    }
  });
}
