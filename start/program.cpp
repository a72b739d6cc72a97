#include "start/program.h"

#include <ostream>
#include <utility>

namespace keldara {

Program::Program(std::unique_ptr<Host> made, DialogPort* dialogs)
    : host(std::move(made)), ini(*host), registry(*host), ctx{*host,
                                                              form,
                                                              ini,
                                                              &registry,
                                                              dialogs != nullptr ? *dialogs : console,
                                                              {}} {}

std::unique_ptr<Program> OpenProgram(std::string_view name, HostOptions options, std::ostream& errors,
                                     DialogPort* dialogs) {
  auto made = make_linux_host(std::move(options));
  if (!made.ok()) {
    errors << name << ": the prefix cannot be opened or made: " << made.error().what() << "\n";
    return nullptr;
  }
  return std::make_unique<Program>(std::move(made).value(), dialogs);
}

}  // namespace keldara
