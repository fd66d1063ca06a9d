// An exception that leaves an event handler ends that event with the error box; the program
// goes on.
#include <gtest/gtest.h>

#include <QTimer>
#include <new>
#include <stdexcept>

#include "controller/core/tform1_app.h"

namespace {

// Both throws come from zero-delay timers; each must reach onEventError, and the loop must keep
// running until the 20 ms timer sets ranAfter. The 5 s timer ends exec should quit never be
// reached.
TEST(EventGuard, AnExceptionEndsOnlyItsEventAndIsReported) {
  int argc = 1;
  char name[] = "event_guard_tests";
  char* argv[] = {name, nullptr};
  TApplication app(argc, argv);
  QStringList reported;
  app.onEventError = [&](const QString& text) { reported << text; };

  bool ranAfter = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [] { throw std::bad_alloc(); });
  timer.start(0);
  QTimer::singleShot(0, &app, [] { throw std::runtime_error("Datei x kann nicht geöffnet werden"); });
  QTimer::singleShot(20, &app, [&] {
    ranAfter = true;
    app.quit();
  });
  QTimer::singleShot(5000, &app, &QCoreApplication::quit);
  app.exec();

  EXPECT_TRUE(ranAfter);
  // Exactly two reports: one for each throw, none for the normal timer.
  ASSERT_EQ(reported.size(), 2);
  EXPECT_TRUE(reported.contains("std::bad_alloc"));
  EXPECT_TRUE(reported.contains(QString::fromUtf8("Datei x kann nicht geöffnet werden")));
}

}  // namespace
