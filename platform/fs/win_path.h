#pragma once
// Windows path texts and host paths: resolution through the drives of a prefix's dosdevices
// folder, and the reverse map. The rules are those of host.h; the decisions it leaves open:
//
//   - "." and ".." are applied to the text before the file system is asked, as Windows does:
//     "C:\Backup\..\Data" is "C:\Data", and ".." at a drive's root stays at the root, so no
//     path text reaches past the folder its drive maps.
//   - "C:name" (a drive without a separator) is taken from the drive's root.
//   - Where two entries of a folder differ only in case and neither is spelt as given, the
//     one first in byte order is taken, so the answer does not depend on listing order.
//   - A path whose host form would not fit the host's path limit (PATH_MAX), or whose text is
//     longer than 32,767 characters, is error 52; a symbolic link loop on the way is error 76.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace keldara {

// The drive letters of a prefix: each entry "x:" of its dosdevices folder (a symbolic link or a
// folder). Looked at anew on every call, so a drive that the user re-points counts at once;
// only the resolved root is remembered, and used again while the link still leads to that
// very folder (the same device and inode, reached both through the link and by the root's own
// path), which spares the walk of every link on the way in each of the many calls a run makes.
class DriveMap {
 public:
  explicit DriveMap(std::filesystem::path dosdevices) : dosdevices_(std::move(dosdevices)) {}

  const std::filesystem::path& dosdevices() const { return dosdevices_; }
  // The host folder of drive `letter` (either case) with symbolic links resolved; a link whose
  // target does not exist gives its target as written. nullopt when the drive is not mapped.
  std::optional<std::filesystem::path> drive_root(char letter) const;
  // Every mapped drive, letter upper-case, in letter order.
  std::vector<std::pair<char, std::filesystem::path>> drives() const;

 private:
  struct KnownRoot {
    std::filesystem::path link;
    std::filesystem::path root;
    unsigned long long device = 0;
    unsigned long long inode = 0;
  };

  std::filesystem::path dosdevices_;
  mutable std::optional<KnownRoot> known_[26];
};

// The host path of a Windows path text.
Result<std::filesystem::path> resolve_windows_path(const DriveMap& drives, std::string_view windows_path);

// The Windows path of a host path: the drive whose root is the longest prefix of it, with the
// path taken both as given and with its symbolic links resolved. "C:\" for a drive's root.
Result<std::string> windows_path_of(const DriveMap& drives, const std::filesystem::path& host_path);

}  // namespace keldara
