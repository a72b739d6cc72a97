// keldara: builds the host, the working state and the components, then hands over to Main.
//
// Exit statuses: start/main.h (exit_status).

#include "start/main.h"

#include <exception>
#include <iostream>
#include <memory>

#include "platform/console_dialogs.h"
#include "platform/linux_host.h"
#include "registry/registry.h"
#include "restore/restore_lists.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

int main(int argc, char** argv) {
  using namespace keldara;
  try {
    auto made = make_linux_host(host_options_from_environment(argc, argv));
    if (!made.ok()) {
      std::cerr << "keldara: the prefix cannot be opened or made: " << made.error().what() << "\n";
      return exit_status::kFailed;
    }
    const std::unique_ptr<Host> host = std::move(made).value();
    // Without a window every message box goes to the console: printed, and answered from the
    // terminal when there is one, else with the box's default button.
    ConsoleDialogs dialogs;
    FrmMain form;
    Ini ini(*host);
    Registry registry(*host);
    Context ctx{*host, form, ini, &registry, dialogs, {}};
    // Every change of the restore box lists the set it names, typed or picked.
    ConnectRestoreLists(ctx);
    // This build has no window yet; an interactive start says so and ends.
    return Main(ctx, ShowWindow{}, std::cerr).value_or(exit_status::kOk);
  } catch (const std::exception& error) {
    // Main catches what the program's procedures raise; this is only for building the pieces.
    std::cerr << "keldara: " << error.what() << "\n";
    return exit_status::kFailed;
  }
}
