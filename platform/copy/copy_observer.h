#pragma once
// What a copy tells its caller about the entries it puts in place, beyond the errors it shows:
// a backup run records every saved entry's attributes in its set (the disk of the set may not
// be able to hold them), and both the run and the restore say once, at their end, which
// attributes the disk would not keep.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/copy/content_checksum.h"
#include "platform/copy/saved_copy.h"

namespace keldara {

struct CopiedEntry {
  std::string_view target;       // host path of the entry at the target
  std::string_view source_item;  // the source entry as the copy's windows name it (Windows text)
  std::uint32_t attributes = 0;  // the source's Windows bits, directory included
  const struct stat* source = nullptr;
  // For a file when the observer wants_checksums: what its copy holds (the bytes the copy
  // moved, or the old copy's as the observer or a read of it knew them). Null otherwise.
  const FileContent* content = nullptr;
  // The old copy was current and stayed (a copy bringing an old copy in line).
  bool kept = false;
};

class CopyObserver {
 public:
  virtual ~CopyObserver() = default;
  // A file or folder stands at the target as the source has it: copied, or an old copy kept.
  // Links are not reported (they have no attributes of their own).
  virtual void saved(const CopiedEntry& entry) = 0;
  // The target's disk would not keep `lost` of the entry's attributes (for `error`); the data
  // was copied all the same.
  virtual void attributes_not_kept(const CopiedEntry& entry, std::uint32_t lost, int error) = 0;
  // True when every file saved should come with its content's checksum; the copy then hashes
  // the bytes it moves.
  virtual bool wants_checksums() const { return false; }
  // For an old copy that stays (entry.kept, no content yet): the copy as an earlier record
  // knew it, where the observer can vouch for it. Without it the copy reads the old copy for
  // its content and the source for its attributes; with it, it takes the record's content, and
  // its attributes where that record's run is what proves the copy current.
  virtual std::optional<RecordedCopy> known_copy(const CopiedEntry&) { return std::nullopt; }
};

}  // namespace keldara
