/*
 * Runs the keldara program with the Qt toolkit built in, either from the real arguments and
 * environment or from given options with a fixed answer about the display. Both entry points go
 * through RunWith, whose window source creates the toolkit only when first asked for it.
 */
#include "ui/window/window_program.h"

#include <exception>
#include <iostream>
#include <memory>

#include "start/display.h"
#include "start/main.h"
#include "start/run_keldara.h"

namespace keldara::view {
namespace {

int RunWith(HostOptions options, std::function<bool()> display, int* argc, char** argv,
            const OnShown& on_shown) {
  // Made at the first box or the window, and destroyed after the program's pieces.
  std::unique_ptr<QtToolkit> toolkit;
  const WindowSource window{std::move(display), [&]() -> WindowToolkit& {
                              // Later requests reuse the toolkit made by the first one.
                              if (!toolkit) toolkit = std::make_unique<QtToolkit>(argc, argv, on_shown);
                              return *toolkit;
                            }};
  return keldara::RunProgram(std::move(options), window);
}

}  // namespace

int RunKeldara(int argc, char** argv, const OnShown& on_shown) {
  // Static, so the pointer handed to the toolkit stays valid beyond this call.
  static int toolkit_argc = argc;
  try {
    return RunWith(host_options_from_environment(argc, argv), DisplayAvailable, &toolkit_argc, argv,
                   on_shown);
  } catch (const std::exception& error) {
    // Any std::exception from the run ends as a stderr line and the failed status.
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}

int RunProgram(HostOptions options, bool display, const OnShown& on_shown) {
  // Static for the same reason: the toolkit receives pointers to argc and argv.
  static int argc = 1;
  static char name[] = "keldara";
  static char* argv[] = {name, nullptr};
  return RunWith(
      std::move(options), [display] { return display; }, &argc, argv, on_shown);
}

}  // namespace keldara::view
