#pragma once
// The keldara program: builds the host, the working state and the components, and the window's
// toolkit when there is a display, then hands over to the start procedure (Main).
//
// With a display, every message box, progress and error window goes through the window's
// dialog port (QtDialogs), in the unattended run "/s" too, as a login session has one; without
// one they go to the console, and an interactive start shows the start error ("Error loading
// Keldara. ...") there, records the settings file (the window's unload) and ends with
// exit_status::kNoWindow. An interactive start lives until the window is unloaded: Exit,
// Cancel, Esc, the close box, or the end of the session (SIGTERM, SIGHUP, SIGINT), which
// unloads it as the close box does.
//
// Exit statuses: start/main.h (exit_status).

#include <functional>

#include "platform/fs/linux_host.h"

namespace keldara::view {

class FrmMainWindow;

// Called once the window is shown (benchmarks time the start with it, tests drive it).
using OnShown = std::function<void(FrmMainWindow&)>;

int RunKeldara(int argc, char** argv, const OnShown& on_shown = {});

// The program over `options` once the toolkit is settled: with `display` a QApplication is up
// and the window's dialog port serves every box; without, the console's does.
int RunProgram(HostOptions options, bool display, const OnShown& on_shown = {});

}  // namespace keldara::view
