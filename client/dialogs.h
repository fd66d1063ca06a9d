#pragma once
// The three dialogs of the main window: help TForm2, password TForm3, error TForm4. Each is
// created once and shown application-modal without a nested event loop, so that socket
// events go on while it is open.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  void Button1Click();

  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
};

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  void Button1Click();
  // Shows the dialog for one login; the field keeps the text entered last.
  void Ask();
  // Takes the dialog away without a login, when its connection has gone.
  void Dismiss();

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;

 signals:
  void confirmed(const QString& password);

 public slots:
  // Only "Ok" ends the dialog: Escape does nothing.
  void reject() override {}
};

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  void Button1Click();
  void ShowModal();

  QLabel* Label1;
  QPushButton* Button1;
};

// The German help text of TForm2.
QString ClientHelpText();
