// Kontavo_Board: the simulated relay board. Usage: Kontavo_Board [socket-path]
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "simulator/board_server.h"
#include "simulator/board_window.h"

namespace {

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
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  const QString path = QFileInfo(args.isEmpty() ? QString("kontavo-board.sock") : args.first()).absoluteFilePath();
  kontavo::sim::BoardServer server(path.toStdString());
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "Kontavo_Board: %s\n", error.c_str());
    return 1;
  }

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
  return app.exec();
}
