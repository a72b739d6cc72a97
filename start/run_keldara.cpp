#include "start/run_keldara.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/error.h"
#include "restore/restore_lists.h"
#include "start/deferred_dialogs.h"
#include "start/display.h"
#include "start/main.h"
#include "start/program.h"
#include "start/session_end.h"
#include "start/verify_run.h"
#include "start/window_module.h"

namespace keldara {
namespace {

// The classic number of a device that is not there: the display the window needs.
constexpr int kDeviceUnavailable = 68;

}  // namespace

int RunProgram(HostOptions options, const WindowSource& window) {
  try {
    const std::string arguments = options.arguments;
    const bool interactive = !IsUnattended(arguments) && !VerifyRequest(arguments);
    std::optional<bool> display;
    const auto has_display = [&] {
      if (!display) display = window.display && window.display();
      return *display;
    };
    // An interactive start with a window takes the end of the session from the start on, so
    // that a signal while the settings load still unloads the window once it is there.
    const int session_end = interactive && has_display() ? CatchSessionEnd() : -1;

    DeferredDialogs* dialogs = nullptr;
    const DialogPortMaker make_dialogs = [&](Host& host, DialogPort& console) {
      auto port = std::make_unique<DeferredDialogs>(host, console, has_display, window.toolkit, std::cerr);
      dialogs = port.get();
      return port;
    };
    const std::unique_ptr<Program> program =
        OpenProgram("keldara", std::move(options), std::cerr, make_dialogs);
    if (!program) return exit_status::kFailed;
    // Every change of the restore box lists the set it names, typed or picked.
    ConnectRestoreLists(program->ctx);

    const ShowWindow show_window = [&](Context& ctx) {
      if (!has_display()) {
        throw Error(kDeviceUnavailable,
                    "No display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY names one that "
                    "answers); \"keldara /s\" makes the scheduled backup without one",
                    "Keldara");
      }
      WindowToolkit& toolkit = window.toolkit();
      // The window's commands show their boxes over it.
      dialogs->use_toolkit();
      toolkit.show_window(ctx);
    };
    if (const std::optional<int> status = Main(program->ctx, show_window, std::cerr, &std::cout)) {
      // An interactive start that found no display ends with a status of its own, so a script
      // can tell it from an error of the program.
      const bool no_display = interactive && !has_display();
      return no_display && *status == exit_status::kFailed ? exit_status::kNoWindow : *status;
    }
    return window.toolkit().run_window(session_end);
  } catch (const std::exception& error) {
    // Main catches what the program's procedures raise; this is only for building the pieces.
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}

int RunKeldara(int argc, char** argv) {
  // The toolkit takes out the options it knows from the arguments it is given; the program's
  // own are read first. Its count must live as long as the toolkit does.
  static int toolkit_argc = argc;
  try {
    HostOptions options = host_options_from_environment(argc, argv);
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The host finds the program's folder from the same path, read once.
    if (!ec && !options.program_path) options.program_path = self;
    // Destroyed after the program's pieces (RunProgram's), before the program ends.
    std::unique_ptr<WindowToolkit> toolkit;
    const WindowSource window{DisplayAvailable, [&]() -> WindowToolkit& {
                                if (!toolkit) toolkit = LoadWindowModule(self, &toolkit_argc, argv);
                                return *toolkit;
                              }};
    return RunProgram(std::move(options), window);
  } catch (const std::exception& error) {
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}

}  // namespace keldara
