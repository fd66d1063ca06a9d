#include "controller/core/tform1_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace {

int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here: wake the event loop.
  [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
}

}  // namespace

void CloseOnQuitSignals(QWidget* mainWindow) {
  if (quitPipe[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitPipe) != 0) return;
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  }
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, mainWindow);
  QPointer<QWidget> window(mainWindow);
  QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
    char buffer[16];
    while (::read(quitPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A modal dialog over the window would keep its own event loop running.
    for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i) QApplication::activeModalWidget()->close();
    if (window) {
      // Nobody may be there to answer a message box at the end of a session.
      window->setProperty(kUnattendedCloseProperty, true);
      window->close();
    }
  });
}
