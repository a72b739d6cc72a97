// The keldara program with a stopwatch: it starts as keldara starts (RunKeldara) and, once the
// window is shown and painted, prints the milliseconds since KELDARA_BENCH_T0 (nanoseconds of
// the wall clock, taken by the caller just before starting it) and closes the window.
// bench/bench_window_start.sh installs it into a prefix with a large settings file and runs it.

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "ui/window/main_window.h"
#include "ui/window/window_program.h"

int main(int argc, char** argv) {
  const char* t0 = std::getenv("KELDARA_BENCH_T0");
  if (t0 == nullptr) {
    std::cerr << "bench_window_start: set KELDARA_BENCH_T0 to the start's nanoseconds (date +%s%N)\n";
    return 2;
  }
  const long long started = std::atoll(t0);
  return keldara::view::RunKeldara(argc, argv, [started](keldara::view::FrmMainWindow& window) {
    if (!QTest::qWaitForWindowExposed(&window)) std::cerr << "bench_window_start: the window did not show\n";
    QApplication::processEvents();
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::cout << (now - started) / 1e6 << "\n";
    window.close();
  });
}
