#pragma once
// Walking a path below a folder without leaving it, for the restore's copy. Each step opens
// one component relative to the folder before it and never lets the kernel follow a symbolic
// link (O_NOFOLLOW, fstatat without following). A link met on the way is read and followed by
// the walk itself, and only while where it leads stays below the root. Nothing is looked up
// again by its path text afterwards, so a link planted or swapped while the walk runs cannot
// steer it elsewhere: at worst the walk fails.
//
// Names match as the host's path rules say: the entry of that exact name, else the one equal
// to it without regard to case (the first in byte order), else the name as given.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/copy/copy_fs.h"
#include "platform/copy/restore_types.h"

namespace keldara {

enum class LinksOnTheWay {
  kRefuse,        // any link, the last component's included, ends the walk
  kFollowInside,  // links are followed while where they lead stays below the root
};

struct BeneathWalk {
  enum class Outcome { kFound, kLink, kError };
  Outcome outcome = Outcome::kError;
  // kFound: the open folder that holds the last component, and the component's name there (as
  // found, or as given when nothing is there). The last component is never a link.
  copying::Fd folder;
  std::string name;
  // kLink: the link that ended the walk (kRefuse), or whose way leaves the root
  // (kFollowInside), as `root_text` followed by the names walked to it ("C:\Data\etc").
  std::string link;
  // kError: the errno that ended the walk (EISDIR when the path ends at the root itself).
  int error = 0;
  // kLink: the link is one of the `placed` links the walk was given.
  bool placed = false;
};

// A way out of the root that the layout of the drive itself makes (kFollowInside only): an
// absolute link that `allowed` accepts, given the names from the root to the link and the
// link's text, is followed into the folder `to` (host path, links resolved) once per walk; the
// rest of the walk then stays below `to` as it stayed below the root, and ends at `to` itself
// when the way ends there.
struct WayOut {
  std::function<bool(const std::vector<std::string>& components, std::string_view link_text)> allowed;
  std::string to;
};

// `root` is an open folder, `root_path` its host path with links resolved (an absolute link
// leads below the root only when it starts with this path), `root_text` its name in messages
// ("C:"). `components` are the names below the root; "." and ".." are applied as they are met,
// and ".." at the root leaves it. With `make_missing`, folders missing on the way are made, but
// only once the whole way is known to stay below the root. A link among `placed` is never
// followed: the walk ends at it (kLink, `placed` set).
BeneathWalk walk_beneath(int root, const std::string& root_path, std::string_view root_text,
                         const std::vector<std::string>& components, LinksOnTheWay links, bool make_missing,
                         const WayOut* way_out = nullptr, const PlacedLinks* placed = nullptr);

// The name of the entry of an open folder that equals `wanted`: `wanted` itself when it is
// there, else one equal to it without regard to case (the first in byte order), else nullopt.
std::optional<std::string> entry_name(int folder, const std::string& wanted);

// Entries of one open folder by their folded names, read at the first miss, so that merging
// "Report.txt" into a folder holding "REPORT.TXT" replaces that file, as Windows would. Every
// call must name the same folder.
class FolderNames {
 public:
  std::optional<std::string> find(int folder, const std::string& name);

 private:
  bool read_ = false;
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace keldara
