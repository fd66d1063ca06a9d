// The controller's main window as Kontavo_i2c runs it, plus a line on standard input that
// clicks a control by its object name ("click CheckBox7"), so that a test in another process
// can act as the controller's user.
#include <unistd.h>

#include <QAbstractButton>
#include <QSocketNotifier>

#include "controller/core/tform1.h"
#include "controller/core/tform1_app.h"
#include "controller/core/tform1_quit.h"

int main(int argc, char** argv) {
  TakeQuitSignals();
  TApplication app(argc, argv);
  TForm1 form;
  app.onEventError = [&form](const QString& text) { form.ShowErrorBox(text); };
  CloseOnQuitSignals(&form);
  form.show();

  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buffer, n);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
      if (words.size() == 2 && words[0] == "click")
        if (auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(words[1]))) button->click();
    }
  });
  const int status = app.exec();
  app.onEventError = nullptr;
  return status == 0 && !form.FilesWritten() ? 1 : status;
}
