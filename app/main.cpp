// keldara: builds the host, the working state and the components, then hands over to Main.
//
// Exit statuses: start/main.h (exit_status).

#include "start/main.h"

#include <exception>
#include <iostream>
#include <memory>

#include "restore/restore_lists.h"
#include "start/program.h"

int main(int argc, char** argv) {
  using namespace keldara;
  try {
    const std::unique_ptr<Program> program =
        OpenProgram("keldara", host_options_from_environment(argc, argv), std::cerr);
    if (!program) return exit_status::kFailed;
    // Every change of the restore box lists the set it names, typed or picked.
    ConnectRestoreLists(program->ctx);
    // This build has no window yet; an interactive start says so and ends.
    return Main(program->ctx, ShowWindow{}, std::cerr).value_or(exit_status::kOk);
  } catch (const std::exception& error) {
    // Main catches what the program's procedures raise; this is only for building the pieces.
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}
