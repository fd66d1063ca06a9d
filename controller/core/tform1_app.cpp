/*
 * Catches any exception that escapes an event handler inside notify. It reports the text to
 * standard error and through onEventError, then returns false for that event while the program
 * goes on.
 */
#include "controller/core/tform1_app.h"

#include <cstdio>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(QString::fromUtf8(e.what()));
  } catch (...) {
    Report(QStringLiteral("Unbekannter Fehler"));
  }
  return false;
}

void TApplication::Report(const QString& text) {
  std::fprintf(stderr, "Kontavo_i2c: %s\n", text.toLocal8Bit().constData());
  // Without onEventError only the standard-error line remains; an exception thrown by the handler
  // itself is swallowed.
  if (!onEventError) return;
  try {
    onEventError(text);
  } catch (...) {
    // Nothing more can be shown; the message is on standard error.
  }
}
