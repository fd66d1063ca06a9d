/*
 * Starts the controller application. Quit-signal handling is installed before the Qt application
 * exists. The main form is centred on the primary screen and shown, and the event loop runs. A
 * clean exit becomes status 1 when an unattended close left the files unwritten.
 */
#include <QDir>
#include <QScreen>
#include <unistd.h>

#include "controller/core/tform1.h"
#include "controller/core/tform1_app.h"
#include "controller/core/tform1_log.h"
#include "controller/core/tform1_quit.h"

int main(int argc, char** argv) {
  TakeQuitSignals();
  TApplication app(argc, argv);
  app.setApplicationName("Kontavo_i2c");
  qCInfo(kontavo::lcApp, "Kontavo_i2c started in %s (pid %d)", qPrintable(QDir::currentPath()), static_cast<int>(::getpid()));
  TForm1 form;
  // The hook captures the form by reference, so it is cleared as soon as the event loop returns,
  // while the form still exists.
  app.onEventError = [&form](const QString& text) { form.ShowErrorBox(text); };
  CloseOnQuitSignals(&form);
  // primaryScreen can be null; the form then keeps its default position.
  if (const QScreen* screen = app.primaryScreen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  const int status = app.exec();
  app.onEventError = nullptr;
  // A service manager learns from the exit status that the files were not written.
  const int exitStatus =
      status == 0 && form.property(kUnattendedCloseProperty).toBool() && !form.FilesWritten() ? 1 : status;
  qCInfo(kontavo::lcApp, "Kontavo_i2c ended with status %d%s", exitStatus,
         form.FilesWritten() ? "" : " (files not written)");
  return exitStatus;
}
