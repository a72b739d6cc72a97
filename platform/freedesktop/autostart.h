#pragma once
// Autostart: what the Run key of the registry store asks to start at the user's login, made
// real through the desktop's autostart convention: one desktop entry per Run value in the
// autostart folder ($XDG_CONFIG_HOME/autostart), which the session starts at login. The
// entries' Exec lines are those of desktop_entry.h.
//
// The entries this program keeps are named "keldara-<prefix hash>-<value name>.desktop" and
// carry the key X-Keldara-Prefix with the prefix they belong to. A sync writes the entries of
// one prefix and removes those of its values that are gone; it never changes or removes an
// entry without that key, nor the entries of another prefix.
//
// A Run value's command line is a Windows path and arguments. The program part is found
// without letting a path with blanks turn into another program: a quoted path is taken as
// it is; an unquoted one is read up to the longest blank-ended prefix that names an existing
// executable file, and a shorter prefix is never taken where its blank lies inside a folder
// name that exists ("C:\Program" of "C:\Program Files\..."), nor where it names a file
// without an extension followed by something other than a switch ("C:\My" of
// "C:\My Prog.exe"). The Windows path is mapped through Host::resolve; a value that names no
// existing program gets no entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/freedesktop/desktop_entry.h"

namespace keldara {

class Host;

// One value of the Run key: its name and its command line (type 2 already expanded).
struct RunValue {
  std::string name;
  std::string command_line;
  bool operator==(const RunValue&) const = default;
};

// The program a Windows command line names, by the rules above, and its arguments. Fails
// (53 with the Windows path, or 5) saying why it names none.
Result<HostCommand> login_command(const Host& host, std::string_view command_line);

// Splits the arguments part of a Windows command line the way that platform's C run-time
// does: blanks separate, double quotes group, "\"" is a quote, backslashes are literal unless
// they come before a quote.
std::vector<std::string> split_windows_arguments(std::string_view text);

// $XDG_CONFIG_HOME/autostart (when set and absolute), else ~/.config/autostart; nullopt when
// there is no home folder either.
std::optional<std::filesystem::path> autostart_folder_from_environment();

// Makes `folder` hold exactly the entries of `values` that name a program, for the prefix of
// `host`. Entries whose text is already right are left alone. Errors: the first failure to
// make the folder or to write or remove an entry (the others are still tried).
Status sync_autostart_entries(const Host& host, const std::filesystem::path& folder,
                              const std::vector<RunValue>& values);

// The file of the entry that starts `value`, when it is in `folder` as a sync writes it. Fails
// saying why not: the value names no program, or the file is missing, differs or is not ours.
Result<std::filesystem::path> autostart_entry_file(const Host& host, const std::filesystem::path& folder,
                                                   const RunValue& value);

}  // namespace keldara
