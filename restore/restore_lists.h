#pragma once

#include "ui/form/context.h"

namespace keldara {

// Appends the files and folders saved in the set named by txtRestore to lstRestoreFiles and
// lstRestoreFolders, each by the path it came from. Never clears the lists; never reports.
void FillRestoreLists(Context& ctx);

// Puts the note on the set named by txtRestore into LabelSetNote: empty for a complete set or
// a path that names no set, the incomplete-set note (backup_sets.h) for a set whose run did
// not finish. Never throws.
void ShowSetCompleteness(Context& ctx);

// Runs FillRestoreLists and ShowSetCompleteness on every change of txtRestore, for as long as
// the form lives.
void ConnectRestoreLists(Context& ctx);

}  // namespace keldara
