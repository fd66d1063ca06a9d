#pragma once
// What the tests of the real programs against each other share.

#include <QByteArray>
#include <QProcessEnvironment>

namespace kontavo::testing {

inline QProcessEnvironment Offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// A configuration file with relay 1 in "IF  K1" (mode 2) and everything else at rest.
inline QByteArray ConfigurationWithRelay1FollowingK1() {
  QByteArray text = "1\r\n32\r\n2\r\n";
  for (int line = 4; line <= 110; ++line) text += "0\r\n";
  for (int line = 111; line <= 218; ++line) text += " 0.00000000000000E+0000\r\n";
  for (int line = 219; line <= 278; ++line) text += "0\r\n";
  for (int line = 279; line <= 314; ++line) text += " 0.00000000000000E+0000\r\n";
  return text;
}

}  // namespace kontavo::testing
