#pragma once
// Reusing a set that goes as the new "Backup 1" (the rotation picks it, backup_sets.h): the run
// brings it in line with the sources instead of copying everything into an empty set, and the
// result is exactly the set an empty one would have become, holding nothing of the old set
// that the new one would not hold and sharing no file with another set.
//
// What the old copies prove. A set's copies are in line with the sources as they were from
// the moment its run began looking at them: the run takes that moment from this machine's
// clock, less a margin (saved_copy.h), before it copies anything into the set, and writes it
// into the set's incomplete marker. A run that finishes the set records the moment in
// kInLineRecord (the set is complete); one that does not leaves its marker. The next run that
// reuses the set trusts a copy only when its source has not changed since that moment
// (SavedCopyEvidence): the record's moment for the copies of the complete set, and the
// marker's for the copies an unfinished run wrote or checked after its marker was written, so
// that a run that finishes an interrupted one copies only what is still missing. Sources whose
// file system keeps no trustworthy change time are always copied again.
//
// What goes. Before anything is copied, the entries of the set's own folder and of its
// SysFiles, CustomFiles and CustomFolders folders that the new set would not hold are removed:
// files of system files and list entries no longer checked or no longer listed, the index
// files (written afresh by the copy passes), anything else. Deeper down, the copy removes what
// the sources no longer have (Host::bring_in_line).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/set_record.h"
#include "platform/copy/saved_copy.h"
#include "ui/form/context.h"

namespace keldara {

struct ReusedSet {
  std::string folder;  // where the set is before the rotation takes it
  SavedCopyEvidence evidence;
  // Its record, read before the set is taken (the new set's record replaces it): the copies
  // that stay keep the checksums it holds for them.
  RecordedContents record;
};

// What the set at `folder` (its record, its marker) proves about its copies. A set of an
// earlier version proves nothing.
SavedCopyEvidence ReadSavedCopyEvidence(Context& ctx, std::string_view folder);

// The entries under the set at `folder` that the new set would not hold (see above), as
// Windows paths, by the working state's checked system files and list entries.
std::vector<std::string> OldEntries(Context& ctx, std::string_view folder);

// Removes OldEntries(ctx, set). An entry that cannot go is shown in a warning box (the run then
// leaves the set incomplete).
void RemoveOldEntries(Context& ctx, std::string_view set);

}  // namespace keldara
