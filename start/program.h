#pragma once
// Program: what a run of one of our programs works with when it starts from the command line:
// the host over the prefix, the dialog port (the console's, or one made for the run), the window's working
// state, the INI and Registry components and the Context that ties them together. keldara and
// keldara-autostart build the same set, so that a schedule set by one is read the same way
// by the other.

#include <functional>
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

// Makes the dialog port of a run over its host: the window's, where there is a display (its
// folder picker and file dialog show the host's drives). `console` is the console's port, which
// outlives the port made, for a port that hands boxes on to it.
using DialogPortMaker = std::function<std::unique_ptr<DialogPort>(Host& host, DialogPort& console)>;

struct Program {
  // The port `make_dialogs` makes takes the place of the console's when given.
  explicit Program(std::unique_ptr<Host> made, const DialogPortMaker& make_dialogs = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::unique_ptr<Host> host;
  // Without a display every message box goes to the console: printed, and answered from the
  // terminal when there is one, else with the box's default button.
  ConsoleDialogs console;
  // The port made for this run, or nullptr for the console's. It goes before the host and the
  // console do.
  std::unique_ptr<DialogPort> made_dialogs;
  FrmMain form;
  Ini ini;
  Registry registry;
  Context ctx;
};

// Opens (or makes) the prefix `options` name and builds the program over it, with the port
// `make_dialogs` makes as its dialog port when given (else the console's). When the prefix
// cannot be opened or made, writes "NAME: the prefix cannot be opened or made: ..." to `errors`
// and gives nullptr.
std::unique_ptr<Program> OpenProgram(std::string_view name, HostOptions options, std::ostream& errors,
                                     const DialogPortMaker& make_dialogs = {});

}  // namespace keldara
