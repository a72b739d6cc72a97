#pragma once
// QtToolkit: the window's toolkit (start/window_toolkit.h) in Qt: the application object, the
// Qt dialog port (QtDialogs) and the main window (FrmMainWindow). The window's module makes
// one (app/window_module.cpp); the window's tests and benchmarks link it in.
//
// Made where there is a display: it makes the QApplication over `argc` and `argv` unless one is
// running already (a test's), and destroys only the one it made.

#include <QPointer>
#include <functional>
#include <memory>

#include "start/window_toolkit.h"

class QApplication;

namespace keldara {
class QtDialogs;
}

namespace keldara::view {

class FrmMainWindow;

// Called once the window is shown (benchmarks time the start with it, tests drive it).
using OnShown = std::function<void(FrmMainWindow&)>;

class QtToolkit final : public WindowToolkit {
 public:
  // `argc` must outlive the toolkit.
  QtToolkit(int* argc, char** argv, OnShown on_shown = {});
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  std::unique_ptr<DialogPort> make_dialogs(Host& host) override;
  void show_window(Context& ctx) override;
  int run_window(int session_end_fd) override;

 private:
  std::unique_ptr<QApplication> app_;
  OnShown on_shown_;
  // The port made last; the program owns it and destroys it before the toolkit.
  QtDialogs* dialogs_ = nullptr;
  std::unique_ptr<FrmMainWindow> window_;
};

}  // namespace keldara::view
