/*
 * Runs the window over Qt in a fixed order: the constructor makes a QApplication only when none
 * exists, make_dialogs keeps a pointer to the port it hands out, show_window builds and shows the
 * main window and parents that port to it, and run_window runs the event loop until the window
 * unloads. run_window dereferences window_, so show_window must come first.
 */
#include "ui/window/qt_toolkit.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <utility>

#include "start/main.h"
#include "ui/dialogs/qt_dialogs.h"
#include "ui/window/main_window.h"

namespace keldara::view {

QtToolkit::QtToolkit(int* argc, char** argv, OnShown on_shown) : on_shown_(std::move(on_shown)) {
  if (QApplication::instance() == nullptr) {
    app_ = std::make_unique<QApplication>(*argc, argv);
    QApplication::setApplicationName("Keldara");
    QApplication::setWindowIcon(QIcon(":/keldara/keldara.svg"));
  }
}

QtToolkit::~QtToolkit() = default;

std::unique_ptr<DialogPort> QtToolkit::make_dialogs(Host& host) {
  auto port = std::make_unique<QtDialogs>(host);
  dialogs_ = port.get();
  return port;
}

void QtToolkit::show_window(Context& ctx) {
  window_ = std::make_unique<FrmMainWindow>(ctx);
  // The boxes of the window's commands are modal over it and centred on it.
  if (dialogs_ != nullptr) dialogs_->set_parent(window_.get());
  window_->show();
}

int QtToolkit::run_window(int session_end_fd) {
  FrmMainWindow& window = *window_;
  // Queued, so quit runs only after the handlers of Unloaded have returned.
  QObject::connect(&window, &FrmMainWindow::Unloaded, qApp, &QApplication::quit, Qt::QueuedConnection);
  if (session_end_fd >= 0) {
    // The end of the session unloads the window as the close box does.
    auto* notifier = new QSocketNotifier(session_end_fd, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, session_end_fd] {
      char byte = 0;
      // Taking the byte off the descriptor stops the notifier from firing again for the same data;
      // how many bytes were read does not matter.
      [[maybe_unused]] const auto read = ::read(session_end_fd, &byte, 1);
      window.close();
    });
  }
  if (on_shown_) on_shown_(window);
  QApplication::exec();
  // The window is destroyed here, while the QApplication in app_ still exists.
  window_.reset();
  return exit_status::kOk;
}

}  // namespace keldara::view
