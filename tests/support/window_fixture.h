#pragma once
// A main window built in an empty temporary working folder, with error boxes collected.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "controller/core/tform1.h"

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    TForm1::errorBoxSink = [this](const QString& text) { errors_ << text; };
    // Every COM number points to a device that does not exist, so no real port is touched.
    for (int n = 1; n <= 8; ++n)
      QFile::link(dir_.filePath(QStringLiteral("no-such-device%1").arg(n)), dir_.filePath(QStringLiteral("com%1").arg(n)));
  }
  void TearDown() override {
    if (form_) form_->FormClose();
    form_.reset();
    TForm1::errorBoxSink = nullptr;
    QDir::setCurrent(previous_);
  }
  TForm1& Form() {
    if (!form_) form_ = std::make_unique<TForm1>();
    return *form_;
  }
  template <typename W>
  W* Find(const char* name) {
    W* w = Form().findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QString previous_;
  QStringList errors_;
  std::unique_ptr<TForm1> form_;
};
