#include <QApplication>
#include <QScreen>

#include "client/quit_signals.h"
#include "client/tform1.h"

int main(int argc, char** argv) {
  TakeQuitSignals();
  QApplication app(argc, argv);
  app.setApplicationName("Kontavo_Remote");
  TForm1 form;
  CloseOnQuitSignals(&form);
  if (const QScreen* screen = app.primaryScreen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  const int status = app.exec();
  // A service manager learns from the exit status that remote.ini was not written.
  if (status == 0 && form.property(kUnattendedCloseProperty).toBool() && !form.ListWritten()) return 1;
  return status;
}
