#include <QScreen>

#include "controller/core/tform1.h"
#include "controller/core/tform1_app.h"
#include "controller/core/tform1_quit.h"

int main(int argc, char** argv) {
  TakeQuitSignals();
  TApplication app(argc, argv);
  app.setApplicationName("Kontavo_i2c");
  TForm1 form;
  app.onEventError = [&form](const QString& text) { form.ShowErrorBox(text); };
  CloseOnQuitSignals(&form);
  if (const QScreen* screen = app.primaryScreen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  const int status = app.exec();
  app.onEventError = nullptr;
  // A service manager learns from the exit status that the files were not written.
  if (status == 0 && form.property(kUnattendedCloseProperty).toBool() && !form.FilesWritten()) return 1;
  return status;
}
