#pragma once
// Finding and making the prefix folder that holds the host's drives and registry store.

#include <filesystem>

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

}  // namespace keldara
