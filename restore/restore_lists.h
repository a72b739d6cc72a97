#pragma once

#include "ui/form/context.h"

namespace keldara {

// Appends the files and folders saved in the set named by txtRestore to lstRestoreFiles and
// lstRestoreFolders, each by the path it came from; for an undo set, also the entries whose
// files the restore it undoes brought back (brought_back.h), which its restore takes away.
// Never clears the lists; never reports.
void FillRestoreLists(Context& ctx);

// Puts the state line of the set named by txtRestore into LabelSetNote (SetStateLine,
// backup/set_verify.h), from the set's own files without reading a copy: empty for a path that
// names no set, the incomplete-set note (backup_sets.h) for a set whose run did not finish.
// Never throws.
void ShowSetCompleteness(Context& ctx);

// Puts the line on the newest complete set under txtDestination into LabelLastBackup
// (LastCompleteSetLine, backup/set_verify.h). Never throws.
void ShowLastCompleteSet(Context& ctx);

// Runs FillRestoreLists and ShowSetCompleteness on every change of txtRestore, and
// ShowLastCompleteSet on every change of txtDestination (and once now), for as long as the form
// lives.
void ConnectRestoreLists(Context& ctx);

}  // namespace keldara
