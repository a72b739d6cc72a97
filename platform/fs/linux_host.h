#pragma once
// The Linux host: a Host over the prefix folder described in host.h.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/host.h"

namespace keldara {

struct HostOptions {
  // The prefix; empty means $KELDARA_PREFIX, else $XDG_DATA_HOME/keldara, else
  // ~/.local/share/keldara. A missing prefix is made with dosdevices/c: -> ../drive_c and
  // dosdevices/z: -> /; existing links are never changed.
  std::filesystem::path prefix;
  // The system folder; nullopt means $KELDARA_SYSTEMDIR, else the one the install recorded in
  // the prefix (prefix.h), else C:\WINDOWS\SYSTEM.
  std::optional<std::string> system_folder;
  // The running program's host path; nullopt means /proc/self/exe (links resolved).
  std::optional<std::filesystem::path> program_path;
  // Today's date; nullopt means the local date of the clock.
  std::optional<Date> today;
  // The argument text (the command line without the program's own path).
  std::string arguments;
};

// Reads the prefix, the system folder and the arguments from the environment and argv.
HostOptions host_options_from_environment(int argc, const char* const* argv);

// Makes the prefix when it is missing. Errors when the prefix cannot be made.
Result<std::unique_ptr<Host>> make_linux_host(HostOptions options);

}  // namespace keldara
