#pragma once
// The menu launcher: a desktop entry in the user's applications folder
// ($XDG_DATA_HOME/applications, else ~/.local/share/applications) that opens the installed
// program's window on its prefix, so that the program shows in the desktop's menu. Its Exec line
// is made as the login entries' are (desktop_entry.h): the prefix reaches the program through
// its environment, never through its command line, which stays empty.
//
// One launcher per prefix: "keldara-<prefix hash>.desktop", marked with X-Keldara-Prefix like
// the login entries. Its name is "Keldara", followed by the prefix in brackets when it is not
// the one the program finds by itself. The icon is the theme's "keldara" (scripts/install puts
// app/keldara.svg into the user's hicolor theme).

#include <filesystem>
#include <optional>

#include "platform/base/result.h"

namespace keldara {

class Host;

// $XDG_DATA_HOME/applications (when set and absolute), else ~/.local/share/applications;
// nullopt when there is no home folder either.
std::optional<std::filesystem::path> applications_folder_from_environment();

// Writes (or brings up to date) the launcher of `program`, the installed program's host path,
// on the prefix of `host`, into `folder`, which is made when missing. Returns the file written.
// Fails, naming the file, when it cannot be written, when a file of that name that is not ours
// is in the way (it is left alone), or when a path cannot stand in an entry.
Result<std::filesystem::path> write_menu_launcher(const Host& host, const std::filesystem::path& folder,
                                                  const std::filesystem::path& program);

}  // namespace keldara
