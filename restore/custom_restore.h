#pragma once

#include "ui/form/context.h"

namespace keldara {

// Copy the checked entries of lstRestoreFiles / lstRestoreFolders back from the set named by
// txtRestore to the paths they show.
void RestoreCustomFiles(Context& ctx);
void RestoreCustomFolders(Context& ctx);

}  // namespace keldara
