#pragma once
// The help window: the German operating instructions.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  void BitBtn1Click();

  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;
};

// The text of the operating instructions.
QString HelpText();
