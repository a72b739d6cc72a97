/*
 * Builds the pieces of one run: OpenProgram makes the Linux host from the options, reporting the
 * error and giving nullptr when that fails. The constructor then ties the Context to the host,
 * form, INI, registry and the chosen dialog port.
 */
#include "start/program.h"

#include <ostream>
#include <utility>

namespace keldara {

// Members start in declaration order, so host and console exist before the maker gets them; a
// maker that gives nullptr leaves the console as the port.
Program::Program(std::unique_ptr<Host> made, const DialogPortMaker& make_dialogs)
    : host(std::move(made)),
      made_dialogs(make_dialogs ? make_dialogs(*host, console) : nullptr),
      ini(*host),
      registry(*host),
      ctx{*host, form, ini, &registry, made_dialogs != nullptr ? *made_dialogs : console, {}} {}

std::unique_ptr<Program> OpenProgram(std::string_view name, HostOptions options, std::ostream& errors,
                                     const DialogPortMaker& make_dialogs) {
  auto made = make_linux_host(std::move(options));
  if (!made.ok()) {
    errors << name << ": the prefix cannot be opened or made: " << made.error().what() << "\n";
    return nullptr;
  }
  return std::make_unique<Program>(std::move(made).value(), make_dialogs);
}

}  // namespace keldara
