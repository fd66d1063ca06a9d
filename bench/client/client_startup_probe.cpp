// Starts like Kontavo_Remote (or with an empty window) and ends as soon as the window is shown.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <memory>

#include "client/tform1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool empty = argc > 1 && std::strcmp(argv[1], "empty") == 0;
  std::unique_ptr<QWidget> window;
  if (empty)
    window = std::make_unique<QWidget>();
  else
    window = std::make_unique<TForm1>();
  window->show();
  // The first pass of the event loop paints the shown window; end right after it.
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
