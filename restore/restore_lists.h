#pragma once

#include "ui/form/context.h"

namespace keldara {

// Appends the files and folders saved in the set named by txtRestore to lstRestoreFiles and
// lstRestoreFolders, each by the path it came from. Never clears the lists; never reports.
void FillRestoreLists(Context& ctx);

// Runs FillRestoreLists on every change of txtRestore, for as long as the form lives.
void ConnectRestoreLists(Context& ctx);

}  // namespace keldara
