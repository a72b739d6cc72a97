#pragma once
// How much a copy would take and how much room a disk has, on host paths: what the backup run
// asks before it deletes anything to make room for a new set (Host::tree_size and
// Host::disk_space offer them on Windows paths).

#include <cstdint>
#include <filesystem>

#include "platform/base/result.h"
#include "platform/copy/saved_copy.h"

namespace keldara {

// What a file or a folder tree holds, counted by the rules of the shell copy.
struct TreeSize {
  std::uint64_t bytes = 0;      // the sizes of its files
  std::uint64_t allocated = 0;  // the space its files, folders and links take on their disk
  std::uint64_t items = 0;      // files, folders and links
  // Counting what bringing an old copy in line copies: the most a file replaced takes, since
  // its old copy stays until its new one is whole.
  std::uint64_t largest_replaced = 0;
};

// The room left on the file system that holds a folder.
struct DiskSpace {
  std::uint64_t available = 0;  // bytes a writer without special rights may still use
};

// Counts `path` as the shell copy would copy it: the path itself is followed when it is a
// link (the copy copies what it names), links inside a tree are counted as links and never
// followed, and devices, pipes and sockets are not counted (the copy skips them). Entries that
// cannot be read are passed over: the copy reports them when it gets there. Errors: 53 when
// `path` does not exist, 76 when its folder does not.
Result<TreeSize> tree_size_of(const std::filesystem::path& path);

// What a copy that brings the old copy `saved` in line with `path` would add to the disk:
// counted as tree_size_of counts `path`, but for the entries that have an old copy at the same
// place under `saved` (matched by exact name): folders and links there cost nothing, files
// whose old copy is current on `evidence` (saved_copy.h) nothing, and other files only what
// they take beyond their old copy (which goes once the new copy is whole; the most any of them
// takes is in largest_replaced). With `record`, the record of the set that holds `saved`, a
// file below a folder whose old copy the record vouches for (disk_usage.cpp) counts nothing
// without a look at that copy. Errors as tree_size_of.
Result<TreeSize> size_to_bring_in_line_of(const std::filesystem::path& path,
                                          const std::filesystem::path& saved,
                                          const SavedCopyEvidence& evidence,
                                          const SavedCopyRecord* record = nullptr);

// Errors: 76 when `folder` does not exist.
Result<DiskSpace> disk_space_of(const std::filesystem::path& folder);

}  // namespace keldara
