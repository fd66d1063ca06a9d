#include <QApplication>
#include <QScreen>

#include "controller/core/tform1.h"
#include "controller/core/tform1_quit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Kontavo_i2c");
  TForm1 form;
  CloseOnQuitSignals(&form);
  if (const QScreen* screen = app.primaryScreen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  return app.exec();
}
