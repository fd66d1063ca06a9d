#pragma once
// The controller's application object: an exception that leaves an event handler ends that
// event with the standard error box, and the program goes on.

#include <QApplication>
#include <QString>
#include <functional>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the text of an exception that ended an event; standard error while unset.
  std::function<void(const QString&)> onEventError;

 private:
  void Report(const QString& text);
};
