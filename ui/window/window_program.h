#pragma once
// The keldara program (start/run_keldara.h) with the window's toolkit linked in instead of
// loaded from the window's module: for the window's tests and benchmarks, which drive or time
// the window the program shows.
//
// Exit statuses: start/main.h (exit_status).

#include "platform/fs/linux_host.h"
#include "ui/window/qt_toolkit.h"

namespace keldara::view {

// As keldara starts: the options from the environment and the arguments, the display as
// DisplayAvailable finds it.
int RunKeldara(int argc, char** argv, const OnShown& on_shown = {});

// The program over `options`, with a display when `display` (a QApplication may be up).
int RunProgram(HostOptions options, bool display, const OnShown& on_shown = {});

}  // namespace keldara::view
