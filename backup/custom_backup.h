#pragma once

#include <string_view>

#include "ui/form/context.h"

namespace keldara {

// Copy the checked entries of lstFiles / lstFolders into set + "\CustomFiles\" /
// "\CustomFolders\" and record their origins in that folder's "info.ini".
void BackupCustomFiles(Context& ctx, std::string_view set);
void BackupCustomFolders(Context& ctx, std::string_view set);

}  // namespace keldara
