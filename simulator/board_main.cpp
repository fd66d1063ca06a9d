// Kontavo_Board: the simulated relay board. Usage: Kontavo_Board [--log] [--k1-closed] [--k2-closed] [socket-path]
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <algorithm>
#include <cstdio>

#include "simulator/board_server.h"
#include "simulator/board_window.h"

namespace {

// The signal handler only writes one byte into this pipe; the read end wakes the Qt event loop
// through a socket notifier, and the loop then quits.
int quitPipe[2] = {-1, -1};

// SIGTERM and SIGINT end the event loop, so that the socket file is removed on the way out.
void OnSignal(int) { (void)!::write(quitPipe[1], "q", 1); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Kontavo_Board");
  QCommandLineParser parser;
  parser.setApplicationDescription("Simulated Kontavo relay board served on a local socket.");
  parser.addHelpOption();
  parser.addPositionalArgument("socket", "Socket path (default ./kontavo-board.sock).");
  const QCommandLineOption logOption("log", "Print every bus transaction the chip sees on standard output.");
  const QCommandLineOption k1Option("k1-closed", "Start with input contact K1 closed.");
  const QCommandLineOption k2Option("k2-closed", "Start with input contact K2 closed.");
  parser.addOptions({logOption, k1Option, k2Option});
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  // The path is made absolute before the server stores it, so the same file is named when it is
  // printed and when it is removed on exit.
  const QString path = QFileInfo(args.isEmpty() ? QString("kontavo-board.sock") : args.first()).absoluteFilePath();
  kontavo::sim::BoardServer server(path.toStdString());
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "Kontavo_Board: %s\n", error.c_str());
    return 1;
  }

  // The serving thread is already running, so the starting contact states are set under the
  // server's lock.
  server.WithModel([&](kontavo::sim::Pcf8574Model& chip) {
    chip.SetK1Closed(parser.isSet(k1Option));
    chip.SetK2Closed(parser.isSet(k2Option));
  });

  // One line per transaction: "W" or "R", the bytes in decimal, each with "+" (acknowledged) or "-".
  std::uint64_t logged = 0;
  QTimer logTimer;
  if (parser.isSet(logOption)) {
    QObject::connect(&logTimer, &QTimer::timeout, [&] {
      server.WithModel([&](kontavo::sim::Pcf8574Model& chip) {
        const auto& history = chip.Transactions();
        const std::uint64_t total = chip.TransactionCount();
        // Only transactions counted since the last tick are printed, capped at what the history
        // still holds; if more arrived within 50 ms than the history keeps, the oldest of them
        // never reach the log.
        const std::uint64_t fresh = std::min<std::uint64_t>(total - logged, history.size());
        for (std::size_t i = history.size() - fresh; i < history.size(); ++i) {
          const auto& t = history[i];
          std::printf("%c", t.read ? 'R' : 'W');
          for (std::size_t b = 0; b < t.bytes.size(); ++b)
            std::printf(" %u%c", t.bytes[b], b < t.acks.size() && t.acks[b] ? '+' : '-');
          std::printf("\n");
        }
        // The log follows the total count, not a history index, because the history drops its
        // oldest entries.
        logged = total;
      });
      std::fflush(stdout);
    });
    logTimer.start(50);
  }

  // Without the pipe no handlers are installed, and SIGTERM or SIGINT then ends the process
  // without destructors, leaving the socket file behind.
  if (::pipe(quitPipe) == 0) {
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
  }

  kontavo::sim::BoardWindow window(server);
  window.show();
  std::printf("Kontavo_Board serving %s\n", server.SocketPath().c_str());
  std::fflush(stdout);
  // When exec returns, server goes out of scope and its destructor stops the thread and unlinks
  // the socket file.
  return app.exec();
}
