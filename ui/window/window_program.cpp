#include "ui/window/window_program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "restore/restore_lists.h"
#include "start/main.h"
#include "start/program.h"
#include "start/verify_run.h"
#include "ui/dialogs/qt_dialogs.h"
#include "ui/window/display.h"
#include "ui/window/main_window.h"

namespace keldara::view {
namespace {

// The classic number of a device that is not there: the display the window needs.
constexpr int kDeviceUnavailable = 68;

// The end of the session reaches an interactive program as a signal; the window then unloads
// as the close box unloads it. The handler only writes to a socket, which the window's thread
// reads once the window is there; a signal that comes before is kept until then.
int g_signal_socket[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(g_signal_socket[0], &byte, 1);
}

void CatchSessionEnd() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_socket) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

void CloseOnSessionEnd(FrmMainWindow& window) {
  if (g_signal_socket[1] < 0) return;
  auto* notifier = new QSocketNotifier(g_signal_socket[1], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(g_signal_socket[1], &byte, 1);
    window.close();
  });
}

}  // namespace

int RunKeldara(int argc, char** argv, const OnShown& on_shown) {
  try {
    // The arguments are read before the toolkit takes out the options it knows.
    HostOptions options = host_options_from_environment(argc, argv);
    std::unique_ptr<QApplication> app;
    if (DisplayAvailable()) {
      if (!IsUnattended(options.arguments)) CatchSessionEnd();
      app = std::make_unique<QApplication>(argc, argv);
      QApplication::setApplicationName("Keldara");
      QApplication::setWindowIcon(QIcon(":/keldara/keldara.svg"));
    }
    return RunProgram(std::move(options), app != nullptr, on_shown);
  } catch (const std::exception& error) {
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}

int RunProgram(HostOptions options, bool display, const OnShown& on_shown) {
  try {
    // With a display the boxes, the copy's progress and error windows and the pickers are
    // windows, in the unattended run too: a login session has a display, and a box that waits
    // there is seen.
    QtDialogs* window_dialogs = nullptr;
    DialogPortMaker make_dialogs;
    if (display) {
      make_dialogs = [&window_dialogs](Host& host) {
        auto port = std::make_unique<QtDialogs>(host);
        window_dialogs = port.get();
        return port;
      };
    }
    const std::unique_ptr<Program> program =
        OpenProgram("keldara", std::move(options), std::cerr, make_dialogs);
    if (!program) return exit_status::kFailed;
    // Every change of the restore box lists the set it names, typed or picked.
    ConnectRestoreLists(program->ctx);

    std::unique_ptr<FrmMainWindow> window;
    const ShowWindow show_window = [&](Context& ctx) {
      if (!display) {
        throw Error(kDeviceUnavailable,
                    "No display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY names one that "
                    "answers); \"keldara /s\" makes the scheduled backup without one",
                    "Keldara");
      }
      window = std::make_unique<FrmMainWindow>(ctx);
      // The boxes of the window's commands are modal over it and centred on it.
      window_dialogs->set_parent(window.get());
      window->show();
    };
    if (const std::optional<int> status = Main(program->ctx, show_window, std::cerr, &std::cout)) {
      // An interactive start that found no display ends with a status of its own, so a script
      // can tell it from an error of the program.
      const std::string arguments = program->ctx.host.arguments();
      const bool no_display = !display && !IsUnattended(arguments) && !VerifyRequest(arguments);
      return no_display && *status == exit_status::kFailed ? exit_status::kNoWindow : *status;
    }

    QObject::connect(window.get(), &FrmMainWindow::Unloaded, qApp, &QApplication::quit, Qt::QueuedConnection);
    CloseOnSessionEnd(*window);
    if (on_shown) on_shown(*window);
    QApplication::exec();
    window.reset();
    return exit_status::kOk;
  } catch (const std::exception& error) {
    // Main catches what the program's procedures raise; this is only for building the pieces.
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}

}  // namespace keldara::view
