#pragma once
// One main window of the client in its own temporary working folder, and helpers that reach
// its controls by their object names.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "client/tform1.h"

// A control directly inside `parent`, by object name; the test fails when it is missing.
template <typename W>
W* Child(QObject* parent, const char* name) {
  W* w = parent ? parent->findChild<W*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

inline QColor Colour(const QWidget* w) { return w->palette().color(QPalette::Window); }

class ClientWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  }
  void TearDown() override {
    form_.reset();
    QDir::setCurrent(previousFolder_);
  }

  TForm1& Open() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    return *form_;
  }
  // Closes the window as its user would; true when it really closed.
  bool CloseWindow() { return form_->close(); }

  void PutIni(const QByteArray& bytes) {
    QFile f(dir_.filePath("remote.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Ini() {
    QFile f(dir_.filePath("remote.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  QWidget* W(const char* name) { return Child<QWidget>(form_.get(), name); }
  QPushButton* Button(const char* name) { return Child<QPushButton>(form_.get(), name); }
  QLabel* Label(const char* name) { return Child<QLabel>(form_.get(), name); }
  QLabel* StatusLabel(const char* name) { return Child<QLabel>(W("Panel1"), name); }
  QLineEdit* PortField() { return Child<QLineEdit>(form_.get(), "Edit1"); }
  QComboBox* AddressField() { return Child<QComboBox>(form_.get(), "ComboBox1"); }
  QDialog* Dialog(const char* name) { return Child<QDialog>(form_.get(), name); }
  QString StatusText() { return StatusLabel("Label2")->text(); }

  // The visible error box, if any, and its text.
  QMessageBox* ErrorBox() {
    for (QMessageBox* box : form_->findChildren<QMessageBox*>("ErrorBox"))
      if (box->isVisible()) return box;
    return nullptr;
  }
  void CloseErrorBoxes() {
    for (QMessageBox* box : form_->findChildren<QMessageBox*>("ErrorBox")) box->close();
    QApplication::processEvents();
  }

  QTemporaryDir dir_;
  QString previousFolder_;
  std::unique_ptr<TForm1> form_;
};
