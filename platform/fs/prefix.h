#pragma once
// Finding and making the prefix folder that holds the host's drives and registry store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace keldara {

// $KELDARA_PREFIX, else $XDG_DATA_HOME/keldara, else ~/.local/share/keldara (the home folder
// from $HOME, else the user database). Empty values and a relative XDG_DATA_HOME are passed
// over, as the XDG rules ask.
std::filesystem::path default_prefix();

// Makes what is missing of a prefix: the folder itself, dosdevices/, and in a new dosdevices/
// the drives c: -> ../drive_c (with drive_c) and z: -> /. In an existing dosdevices/ only a
// missing drive C: is added, since paths starting with "\" need it; a z: the user removed
// stays removed. Existing entries are never changed or replaced.
Status ensure_prefix(const std::filesystem::path& prefix);

// The file in the prefix that records its system folder, as the install was given it
// (KELDARA_SYSTEMDIR then), so that a run at login, a run from the menu and a run by hand look
// at the same one without carrying the variable. One line: the Windows path.
inline constexpr char kSystemFolderRecord[] = "keldara-system-folder";

// The recorded system folder; nullopt when there is no record or it holds no path.
std::optional<std::string> recorded_system_folder(const std::filesystem::path& prefix);

// Records `folder` as the prefix's system folder, replacing the record atomically.
Status record_system_folder(const std::filesystem::path& prefix, std::string_view folder);

}  // namespace keldara
