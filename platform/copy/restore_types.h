#pragma once
// What the restore's copy is asked and what it answers (Host::restore_copy and
// Host::remove_brought_back in platform/fs/host.h; the copy itself in restore_copy.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/copy/content_checksum.h"
#include "platform/copy/copy_observer.h"
#include "platform/copy/disk_attributes.h"

namespace keldara {

// The symbolic links one restore has put in place from its set, by device and inode. A set
// may hold a link that leads anywhere on the drive (C:\Data\in -> ..\WINDOWS); the restore
// puts it back as a link, and a later item of the same restore whose way passes through it
// (C:\Data\in\Win.ini) would otherwise be written wherever the set chose, past the question.
class PlacedLinks {
 public:
  void add(std::uint64_t device, std::uint64_t inode) { links_.emplace(device, inode); }
  bool has(std::uint64_t device, std::uint64_t inode) const { return links_.count({device, inode}) != 0; }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> links_;
};

// How the restore's copy gives a file it puts back its attributes.
struct RestoreOptions {
  enum class Attributes {
    // The saved copy's, as the shell copy carries them.
    kSaved,
    // A file at the target keeps its own; a missing one gets `attributes_when_new`.
    kTarget,
  };
  Attributes attributes = Attributes::kSaved;
  std::uint32_t attributes_when_new = dos_bit::kArchive;
  // The attributes the set recorded for a saved entry, by its path below the set's folder
  // ("CustomFiles\a.txt"); they stand for the saved copy's own with kSaved, as the set's disk
  // may not have kept them. nullopt, or no function, where the set recorded none.
  std::function<std::optional<std::uint32_t>(std::string_view saved)> recorded_attributes;
  // Told of attributes the target's disk would not keep; none when null.
  CopyObserver* observer = nullptr;
  // The check of what a saved file holds: given its path below the set's folder and the size
  // and checksum of the bytes the copy read from it, after they are written and before they
  // take the target's place. False leaves the target as it was, as if the file had not been
  // saved. No checksums are taken without it.
  std::function<bool(std::string_view saved, const FileContent& content)> accept_content;
  // Gathers the links this copy puts in place, and refuses a way to a target through one that
  // an earlier copy of the same restore put there. None when null.
  PlacedLinks* placed_links = nullptr;
};

// A file as a restore wrote it, to tell whether it is still so (Host::remove_brought_back).
struct ExpectedFile {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<ContentChecksum> checksum;  // none: size and time alone tell
};

// What Host::remove_brought_back found at its target.
enum class Removal {
  kRemoved,      // the file was as expected, and is gone
  kNotThere,     // nothing is there
  kChanged,      // something else is there: other bytes, size or time, a folder or a link
  kLeavesDrive,  // the way to it leads out of its drive through a link: not looked at
};

// What the restore's copy did with an item it was given.
struct RestoreOutcome {
  enum class Refusal {
    kNone,               // copied, or a failure was shown through dialogs.shell_error
    kSavedCopyIsLink,    // `where` is the saved entry (Windows text) that is a symbolic link
    kLeavesDrive,        // `where` is the symbolic link (Windows text) whose way leaves `drive`
    kThroughPlacedLink,  // `where` is a link on the way that this restore put in place
  };
  Refusal refusal = Refusal::kNone;
  std::string where;
  std::string drive;  // "C:", the drive the target names
};

}  // namespace keldara
