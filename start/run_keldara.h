#pragma once
// The keldara program: builds the host, the working state and the components, then hands over
// to the start procedure (Main). The program itself is built without the window's toolkit: it
// loads the toolkit (start/window_module.h) only for the window or the first box it shows, so
// a run that shows nothing (the unattended run with no backup due, "/verify" without a long
// check, any run without a display) starts and ends without it.
//
// With a display, every message box, progress and error window goes through the toolkit's
// dialog port, in the unattended run "/s" too, as a login session has one; without one they go
// to the console, and an interactive start shows the start error ("Error loading Keldara. ...")
// there, records the settings file (the window's unload) and ends with exit_status::kNoWindow.
// An interactive start lives until the window is unloaded: Exit, Cancel, Esc, the close box,
// or the end of the session (SIGTERM, SIGHUP, SIGINT), which unloads it as the close box does.
//
// Exit statuses: start/main.h (exit_status).

#include <functional>

#include "platform/fs/linux_host.h"
#include "start/window_toolkit.h"

namespace keldara {

// Where the program finds its window.
struct WindowSource {
  // Whether a display answers; asked once, when the window or the first box is to be shown.
  std::function<bool()> display;
  // The toolkit, loaded at the first call; asked only where there is a display.
  WindowToolkitSource toolkit;
};

// The program over `options`.
int RunProgram(HostOptions options, const WindowSource& window);

// The program as its main starts it: the options from the environment and the arguments, the
// display as DisplayAvailable finds it, the toolkit from the window's module beside the
// program's file.
int RunKeldara(int argc, char** argv);

}  // namespace keldara
