#pragma once
// Desktop entries: the ".desktop" files through which a desktop session starts programs, at
// login (the autostart entries of the Run key, autostart.h) and from its menu (the launcher,
// menu_launcher.h). Both kinds go through this one piece of code: the escapes of a value, the
// Exec line that starts one of our programs on its prefix, and writing the file whole.
//
// The Exec line. A session splits it by the Desktop Entry rules (an argument with a reserved
// character is quoted, and "\", '"', "`" and "$" inside quotes take a backslash; "%" is written
// "%%") and runs it without a shell. A prefix other than the one the program finds by itself
// goes into the program's environment through env, as
//
//   env -C <program's folder> KELDARA_PREFIX=<prefix> ./<program's name> <arguments>
//
// env takes every argument before the program that holds a "=" as another variable, so the
// program is named by a path that holds none: its own name in its own folder, which "-C"
// makes the working folder. The prefix is never an argument of the program, so no prefix path
// can put "/s" or anything else on its command line. A program whose own file name holds a "="
// cannot be named that way and gets no entry on a prefix that needs naming.
//
// Values may hold any byte but a zero and the control characters other than tab, line feed and
// carriage return, which the escapes cannot carry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace keldara {

class Host;

// A program on the host and its arguments.
struct HostCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  bool operator==(const HostCommand&) const = default;
};

// The escapes of a string value: "\\", "\n", "\t", "\r", and "\s" for a leading blank.
std::string desktop_string(std::string_view text);

// True when the desktop entry's escapes can carry `text`; see above.
bool desktop_storable(std::string_view text);

// The Exec value that runs `command`, with KELDARA_PREFIX=`prefix` in its environment when a
// prefix is given. Fails (5) when a text cannot be carried, or when the program's file name
// holds "=" and a prefix must be named.
Result<std::string> desktop_exec(const HostCommand& command,
                                 const std::optional<std::filesystem::path>& prefix);

// The prefix of `host` in the form the entries name it: absolute, with its links resolved.
std::filesystem::path entry_prefix(const Host& host);
// The prefix an entry must hand to the program: nullopt when the program finds the prefix of
// `host` by itself (KELDARA_PREFIX unset), else entry_prefix(host).
std::optional<std::filesystem::path> prefix_to_name(const Host& host);

// The prefix the program finds when KELDARA_PREFIX is not set: $XDG_DATA_HOME/keldara (when
// set and absolute), else ~/.local/share/keldara. A session starts programs without
// KELDARA_PREFIX, so every other prefix must be named in the entry.
std::filesystem::path prefix_without_override();

// The home folder: $HOME when absolute, else the user's entry in the password file.
std::optional<std::filesystem::path> home_folder();

// A short name for a text in file names: 16 hex digits of its FNV-1a hash.
std::string hash_text(std::string_view text);

// The text of a file; nullopt when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The line that marks an entry as this program's for `prefix` ("X-Keldara-Prefix=...").
std::string prefix_marker(const std::filesystem::path& prefix);
// True when the entry's text carries the marker of `prefix`.
bool marked_for(std::string_view text, const std::filesystem::path& prefix);

// Writes an entry whole (temporary file, flush, rename), readable by all (0644). The error
// names `path`.
Status write_desktop_entry(const std::filesystem::path& path, std::string_view text);

}  // namespace keldara
