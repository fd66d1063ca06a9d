#pragma once
// "IP Remote Config": the port and password of the remote server.

#include <QDialog>
#include <functional>
#include <string>

#include "controller/persistence/password.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  // `port` and `password` are the program's RemotePort and RemotePassword; "Ok" changes them.
  // `showError` reports a password that cannot be hashed.
  TForm3(std::string& port, kontavo::RemotePassword& password, std::function<void(const QString&)> showError,
         QWidget* parent);

  // The stored port, and an empty password field.
  void Refill();
  void Button1Click();

  QLabel *Label1, *Label2;
  QLineEdit *Edit1, *Edit2;
  QPushButton* Button1;

 private:
  std::string& port_;
  kontavo::RemotePassword& password_;
  std::function<void(const QString&)> showError_;
};
