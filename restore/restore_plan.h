#pragma once
// What a restore would change, found before it changes anything: for each entry it would put
// back (the saved system files when chkRestoreSysFiles is checked, the checked entries of the
// two restore lists), each file it would write and how the file on the disk stands to its saved
// copy. The saved side comes from the set's record (a set without one is looked at instead),
// the disk's side from each file's size and modification time: no file's data is read. The
// Restore command shows it as the details of its question, and keeps the files it would
// replace in the undo set (undo_set.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/set_record.h"
#include "platform/copy/content_checksum.h"
#include "platform/fs/host.h"
#include "ui/form/context.h"

namespace keldara {

// How one file on the disk stands to the saved copy the restore would put in its place.
enum class FileChange {
  kReplaced,      // there, older than the saved copy or as old, and of its size
  kChangedSince,  // there, and newer than the saved copy or of another size
  kBroughtBack,   // not there
  kUnchanged,     // there with the saved copy's size and time: the restore writes it again
  // Restoring an undo set: the files the restore it undoes brought back (brought_back.h).
  kRemoved,      // still as that restore wrote it: kept in the new undo set, then removed
  kLeftInPlace,  // changed since that restore wrote it: left as it is
};

struct PlannedFile {
  std::string target;  // the file the restore writes (Windows path)
  std::string saved;   // its saved copy below the set ("CustomFolders\Mail\inbox.txt")
  FileChange change = FileChange::kBroughtBack;
  // The saved copy the restore writes there: its size, time and (from the set's record) its
  // checksum. For kRemoved and kLeftInPlace, what the restore undone wrote there instead.
  std::int64_t saved_size = 0;
  std::int64_t saved_modified_ns = 0;
  std::optional<ContentChecksum> saved_checksum;
  std::optional<FileStamp> current;  // the file there now; none when brought back
};

struct PlannedEntry {
  enum class Kind { kSystemFile, kFile, kFolder };
  Kind kind = Kind::kFile;
  std::string target;  // the entry's own target: a system file, a file or a folder
  std::string saved;   // below the set
  std::vector<PlannedFile> files;
  // Set when the way to the target passes through a link that a folder restored before it puts
  // back (the restore refuses it, and writes nothing for it): that link. No files then.
  std::string through_link;
};

struct RestoreCounts {
  std::size_t replaced = 0;  // replaced and changed since, together
  std::size_t changed_since = 0;
  std::size_t brought_back = 0;
  std::size_t unchanged = 0;
  std::size_t removed = 0;
  std::size_t left_in_place = 0;
};

struct RestorePlan {
  std::vector<PlannedEntry> entries;
  // From an undo set whose list of files to take away this installation did not write: the
  // list is passed over (brought_back.h), and the question says so.
  bool foreign_list = false;
  // What the set's record lets the restore check; the question says when it is not every copy.
  RecordState record = RecordState::kChecksums;
  // Items the set's record names that the set no longer holds, by the place they were saved
  // from: no restore from it brings them back.
  std::vector<std::string> lost;
  RestoreCounts counts() const;
  // True when no file would be replaced, brought back or removed.
  bool nothing_changes() const;
};

// The plan of a restore from the set at `set`, as the working state stands. Never throws an
// Error: what cannot be looked at counts as not there. From an undo set, it also takes the
// files the restore it undoes brought back (brought_back.h), each within the entry it belongs
// to, where the restore from this set handles that file anyway: a system file target while
// chkRestoreSysFiles is checked, a checked entry of the restore lists, a file below one. A file
// this restore writes, one named with "." or "..", and one no longer there are left out.
RestorePlan PlanRestore(Context& ctx, std::string_view set);

// The details list the Restore question shows: one line per entry (a folder's files counted,
// those changed since the backup, brought back, removed or left in place named), then the
// counts; a plan that changes nothing says so.
std::string RestoreDetailsText(const RestorePlan& plan);

}  // namespace keldara
