#pragma once
// The backup run: rotate the numbered sets under the destination, make a fresh "Backup 1" and
// fill it with the system files, the user's files and the user's folders.

#include <string>

#include "ui/form/context.h"

namespace keldara {

// error_policy true: a failure a step passes on ends the run and is thrown to the caller;
// false: the failed step is abandoned and the next one runs. Returns false when the run was
// refused (the keep count is not a number), true otherwise.
bool MakeBackups(Context& ctx, bool error_policy);

// Checks the keep count and moves the sets up by one number; false refuses the run.
bool RotateBackups(Context& ctx);

// Makes "Backup 1" with SysFiles, CustomFiles and CustomFolders; appends "\" to the text of
// txtDestination itself when missing. Returns the set's path without a closing backslash.
std::string CreateBackupFolders(Context& ctx);

}  // namespace keldara
