#pragma once
// Texts from files, users and peers are shown as they are: Qt guesses rich text from a label's
// or a box's content, and rich text loads images named in it while painting.

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace kontavo::ui {

inline QLabel* PlainLabel(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A tooltip is rich text whenever it looks like HTML, so outside text goes in escaped.
inline QString PlainToolTip(const QString& text) {
  return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

// The standard error box; its text may carry a file name or a typed value.
inline QMessageBox* MakeErrorBox(const QString& title, const QString& text, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setIcon(QMessageBox::Critical);
  box->setWindowTitle(title);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

}  // namespace kontavo::ui
