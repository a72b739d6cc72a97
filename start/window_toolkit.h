#pragma once
// WindowToolkit: what the window's toolkit gives the program, behind an interface the program
// sees without the toolkit. The program is built without it, so that a run that shows nothing
// (the unattended run with no backup due, any run without a display) never loads it; the
// toolkit is a module loaded when the first box or the window is to be shown
// (start/window_module.h), or, in the window's tests and benchmarks, linked in.
//
// All calls come from the program's one thread. The toolkit lives until the process ends.

#include <functional>
#include <memory>

namespace keldara {

struct Context;
class DialogPort;
class Host;

class WindowToolkit {
 public:
  virtual ~WindowToolkit() = default;

  // The dialog port of the toolkit over `host`: every box and window a Qt window. The first
  // call starts the toolkit (its application object) where the caller has none running yet.
  virtual std::unique_ptr<DialogPort> make_dialogs(Host& host) = 0;

  // Shows the main window over the working state of `ctx`, which the window's load handler has
  // just filled; the boxes of the port make_dialogs made last are modal over it from then on.
  // Throws an Error when the window cannot be shown.
  virtual void show_window(Context& ctx) = 0;

  // Runs the window until it is unloaded (Exit, Cancel, the close box, or the end of the
  // session, which reaches the program on `session_end_fd` when that is not -1: the window then
  // unloads as the close box unloads it). Gives the program's exit status.
  virtual int run_window(int session_end_fd) = 0;
};

// Gives the toolkit, loading it at the first call; throws an Error (number and description)
// when it cannot be loaded.
using WindowToolkitSource = std::function<WindowToolkit&()>;

}  // namespace keldara
