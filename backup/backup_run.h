#pragma once
// The backup run: make room under the destination, make the new "Backup 1" and fill it with
// the system files, the user's files and the user's folders. The rules about the sets (names,
// incomplete sets, the rotation) are in backup_sets.h. When the rotation lets a set go, that
// set becomes the new one and is brought in line with the sources, copying only what changed
// (set_reuse.h); the result is the set an empty one would have become.
//
// A run never costs a good set and never says "done" when it is not:
//   - One run at a time per destination, across processes: the run holds the advisory lock of
//     the destination folder (Host::lock_folder) from before the rotation until its end. A
//     second run waits kDestinationLockWait for it, then says that a backup is being made and
//     changes nothing.
//   - Before anything is deleted, the run checks that the new set fits (backup_room.h).
//   - The new set is marked incomplete before its first byte and marked complete as the very
//     last step, only when nothing failed: no error window of the copy, no error or warning box,
//     no copy cancelled or stopped by a full disk, no step abandoned.
//   - The run never writes into a set that was there before it: when "Backup 1" is still there
//     after the rotation, or the new set cannot be made with its marker, it stops with a
//     message and copies nothing.

#include <chrono>
#include <string>

#include "ui/form/context.h"

namespace keldara {

// How long a run waits for another run on the same destination before it gives up.
inline constexpr std::chrono::milliseconds kDestinationLockWait{5000};

enum class BackupOutcome {
  kComplete,    // the new set holds everything asked for, and is marked complete
  kIncomplete,  // the new set was made, but something failed or a copy ended early (shown);
                // it stays marked incomplete and the next run replaces it
  kRefused,     // the keep count is not a whole number (its message); nothing changed
  kBusy,        // another run was working on the destination (said so); nothing changed
  kNoRoom,      // the new set would not fit (said so, with the sizes); nothing changed
  kNoNewSet,    // the sets could not be read or moved, or "Backup 1" could not be made (said
                // so); nothing was copied and no complete set was lost
};

struct BackupReport {
  BackupOutcome outcome = BackupOutcome::kComplete;
  int failures = 0;          // failures shown during the run
  bool ended_early = false;  // a copy was cancelled or stopped by a full disk, or a step abandoned
  std::string set;           // the new set's path, when one was made
  // True when a new set was made, complete or not: MakeBackups's "the run took place".
  bool made() const { return outcome == BackupOutcome::kComplete || outcome == BackupOutcome::kIncomplete; }
};

// The backup run with its full outcome. error_policy true: a failure a step passes on ends the
// run and is thrown to the caller (the new set stays marked incomplete); false: the failed step
// is abandoned and the next one runs.
BackupReport RunBackup(Context& ctx, bool error_policy);

// The backup run for callers that need to know only whether it took place: false when it was
// refused or could not start (keep count, another run, no room, no new set; each said so),
// true when a set was made, complete or not.
bool MakeBackups(Context& ctx, bool error_policy);

// Checks the keep count and makes room for a new "Backup 1" by the rotation rules
// (backup_sets.h); false refuses the run. Takes no lock and checks no room: RunBackup does
// both around the same steps.
bool RotateBackups(Context& ctx);

// Makes the new set "Backup 1", marked incomplete from its first moment, with SysFiles,
// CustomFiles and CustomFolders; appends "\" to the text of txtDestination itself when
// missing. The set the rotation reuses (in kNewSetFolder) becomes it, without what the new
// set will not hold (set_reuse.h); otherwise it starts empty. Returns the set's path without a closing
// backslash. The destination and the three subfolders are made one level each, failures passed over; the set
// itself must be made: throws Error when it cannot be made with its marker (its parent is missing, the disk
// is full) or when "Backup 1" is still there, which is never written into.
std::string CreateBackupFolders(Context& ctx);

}  // namespace keldara
