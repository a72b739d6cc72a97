#pragma once
// The undo set of a restore: before a restore replaces anything, every file it would replace
// (restore_plan.h) is kept as it is in a set of the usual layout under the destination, so that
// restoring that set with the Restore page puts the files back as they were. The files the
// restore brings back (missing when it runs) are named in the set's list kBroughtBackList
// (brought_back.h), which the restore of the undo set follows to take them away again.
//
// Layout: SysFiles (the system files under their saved names), CustomFiles and CustomFolders
// with their index files "info.ini" (a folder holds only the files the restore replaces, at
// their places below it), and the set's record (set_record.h), in the folder
// "Before restore 1". Each restore that keeps one moves the earlier ones up to
// "Before restore 2" and "Before restore 3"; the third goes. Backup runs never touch them: their
// names are no set names of a backup run (backup_sets.h).
//
// Cheap: a file is given a second name in the undo set (Host::link_file: no data moves, and
// the restore then renames its new file over the old name); only where the destination lies on
// another file system than the file, or on one without links (FAT), is it copied.
//
// Order, so that a restore killed at any moment loses no old file:
//   1. Working folders a killed restore left behind go.
//   2. The new set is made under kNewUndoFolder and marked incomplete (backup_sets.h's marker).
//   3. Every file to keep is linked or copied into it; then its index files, the list of the
//      files the restore brings back, and its record.
//   4. The undo sets move up: "Before restore 3" to kRetiredUndoFolder, 2 to 3, 1 to 2, and the
//      new set becomes "Before restore 1", still marked incomplete.
//   5. The restore runs (it replaces files only by renaming whole new ones over them); from an
//      undo set, it then removes what the restore undone brought back, each file kept in 3.
//   6. FinishUndoSet: the marker goes, then kRetiredUndoFolder.
// A failure in 1 to 3 removes the new set and leaves the sets where they were; the Restore
// command then asks whether to go on without an undo set (default No).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "restore/restore_plan.h"
#include "ui/form/context.h"

namespace keldara {

inline constexpr std::uint64_t kUndoSetsKept = 3;
// The new undo set while it is filled, and the oldest one on its way out, in the destination.
inline constexpr std::string_view kNewUndoFolder = ".keldara_new_undo";
inline constexpr std::string_view kRetiredUndoFolder = ".keldara_retired_undo";

// "Before restore 2".
std::string UndoSetName(std::uint64_t number);
// The number of a name UndoSetName writes ("before restore 2" counts, as names match without
// case); nullopt for every other name.
std::optional<std::uint64_t> ParseUndoSetName(std::string_view name);

// Whether the undo set fits: what keeping it takes on the destination's disk (a file linked
// keeps its old blocks while the restore writes the new one beside it, so there it counts the
// saved copy's size; a file copied counts its own), against the room left there.
struct UndoRoom {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  bool known = true;  // false when the room cannot be read: the keeping finds out
  bool fits() const { return !known || needed <= free; }
};
UndoRoom RoomForUndoSet(Context& ctx, std::string_view destination, const RestorePlan& plan);

// An undo set made and put in place (steps 1 to 4).
struct KeptUndoSet {
  std::string folder;        // "C:\Backup\Before restore 1"
  std::string restore_from;  // where the chosen set lies now when step 4 moved it, else ""
};

// What the Restore command does about the undo set, once the user has said Yes to the restore.
struct UndoDecision {
  bool go_on = true;                // false: the user stopped the restore; nothing has changed
  std::optional<KeptUndoSet> kept;  // none: the restore goes on without one
};

// Keeps the undo set of `plan` (the restore from `chosen_set`) under the destination that
// txtDestination names. When the plan writes, removes and brings back no file there is
// nothing to keep. When it does not fit or cannot be made, asks whether to go on without it
// (default No).
UndoDecision KeepUndoSet(Context& ctx, std::string_view chosen_set, const RestorePlan& plan);

// Step 6, after the restore: the undo set is complete, and the oldest one goes.
void FinishUndoSet(Context& ctx, const KeptUndoSet& kept);

// Restoring an undo set, after its copy passes and before step 6: removes each file of `plan`
// that the restore undone brought back and that is still as that restore wrote it
// (FileChange::kRemoved; Host::remove_brought_back checks it again, its bytes too where a
// checksum is known). Only when `kept_in_undo_set`: the undo set this restore keeps then holds
// the file, so restoring it brings the file back. A file that stays is noted as not restored.
void RemoveBroughtBack(Context& ctx, const RestorePlan& plan, bool kept_in_undo_set);

// After the restore's passes, before it says it is done: every disk it wrote to is flushed, so
// that "Restore completed." is true of the disk and not only of the system's cache. The targets
// on a disk that fails its flush are noted as not restored.
void SyncRestoredDisks(Context& ctx, const RestorePlan& plan);

}  // namespace keldara
