#pragma once
// Program: what a run of one of our programs works with when it starts from the command line:
// the host over the prefix, the console's dialog port, the window's working state, the INI
// and Registry components and the Context that ties them together. keldara and
// keldara-autostart build the same set, so that a schedule set by one is read the same way
// by the other.

#include <iosfwd>
#include <memory>
#include <string_view>

#include "platform/dialogs/console_dialogs.h"
#include "platform/fs/host.h"
#include "platform/fs/linux_host.h"
#include "registry/registry.h"
#include "settings/ini/ini.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara {

struct Program {
  // `dialogs` takes the place of the console's port when given (the window's port, where
  // there is a display); it is not owned and outlives the program.
  explicit Program(std::unique_ptr<Host> made, DialogPort* dialogs = nullptr);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::unique_ptr<Host> host;
  // Without a display every message box goes to the console: printed, and answered from the
  // terminal when there is one, else with the box's default button.
  ConsoleDialogs console;
  FrmMain form;
  Ini ini;
  Registry registry;
  Context ctx;
};

// Opens (or makes) the prefix `options` name and builds the program over it, with `dialogs`
// as its dialog port when given (else the console's). When the prefix cannot be opened or
// made, writes "NAME: the prefix cannot be opened or made: ..." to `errors` and gives nullptr.
std::unique_ptr<Program> OpenProgram(std::string_view name, HostOptions options, std::ostream& errors,
                                     DialogPort* dialogs = nullptr);

}  // namespace keldara
