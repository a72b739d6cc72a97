#pragma once
// The one QApplication of a test process, made on first use on the platform the environment
// names (CTest sets QT_QPA_PLATFORM=offscreen; a test run by hand gets it too unless it names
// another), and kept to the process's end. Header-only: only tests that link Qt include it.

#include <stdlib.h>

#include <QApplication>

namespace keldara::test_support {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "keldara-test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* const app = new QApplication(argc, argv);
  return *app;
}

}  // namespace keldara::test_support
