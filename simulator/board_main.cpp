// Kontavo_Board: the simulated relay board. Usage: Kontavo_Board [socket-path]
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

#include "simulator/board_server.h"
#include "simulator/board_window.h"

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
  std::printf("Kontavo_Board serving %s\n", server.SocketPath().c_str());
  std::fflush(stdout);

  kontavo::sim::BoardWindow window(server);
  window.show();
  return app.exec();
}
