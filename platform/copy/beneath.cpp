#include "platform/copy/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/base/text.h"

namespace keldara {
namespace {

using copying::Fd;

// As many links as the kernel itself follows in one lookup before it calls it a loop.
constexpr int kMaxLinks = 40;

// Calls `visit` with every name of an open folder but "." and "..". False when it cannot be read.
template <class Visit>
bool each_name(int folder, Visit&& visit) {
  const int listing = ::dup(folder);
  if (listing < 0) return false;
  copying::Dir dir{::fdopendir(listing)};
  if (!dir) {
    ::close(listing);
    return false;
  }
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
  return true;
}

std::vector<std::string> split_link_text(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    if (slash > start) parts.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// One folder of the way: open, or still to be made (every folder below a missing one is).
// A quiet one comes from the text of the way out and is not named in messages, which name
// the link instead.
struct Level {
  Fd fd;
  std::string name;
  bool quiet = false;
};

// One name still to walk, and the link whose text it came from (-1: the caller's path).
struct Pending {
  std::string name;
  int link = -1;
  bool quiet = false;
};

class Walk {
 public:
  Walk(int root, const std::string& root_path, std::string_view root_text, LinksOnTheWay links,
       bool make_missing, const WayOut* way_out, const PlacedLinks* placed)
      : root_parts_(split_link_text(root_path)),
        root_text_(root_text),
        links_(links),
        make_missing_(make_missing),
        way_out_(way_out),
        placed_(placed) {
    levels_.push_back({Fd(::fcntl(root, F_DUPFD_CLOEXEC, 0)), {}});
  }

  BeneathWalk run(const std::vector<std::string>& components) {
    if (!levels_.front().fd) return failed(errno);
    for (const std::string& name : components) pending_.push_back({name, -1});
    while (!pending_.empty()) {
      Pending part = std::move(pending_.front());
      pending_.pop_front();
      if (part.name.empty() || part.name == ".") continue;
      if (part.name == "..") {
        if (levels_.size() == 1) return left_by(part.link);
        levels_.pop_back();
        continue;
      }
      const bool quiet = part.quiet;
      const bool last = pending_.empty();
      Level& here = levels_.back();
      if (!here.fd) {
        // Below a folder still to be made nothing exists yet.
        if (last) return found(std::move(part.name));
        levels_.push_back({Fd(), std::move(part.name), quiet});
        continue;
      }
      std::string name = entry_name(here.fd.get(), part.name).value_or(part.name);
      struct stat st {};
      if (::fstatat(here.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return failed(errno);
        if (last) return found(std::move(name));
        if (!make_missing_) return failed(ENOENT);
        levels_.push_back({Fd(), std::move(name), quiet});
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        if (placed_ != nullptr && placed_->has(st.st_dev, st.st_ino)) {
          BeneathWalk walk = refused(shown(name));
          walk.placed = true;
          return walk;
        }
        if (auto ended = follow(name)) return std::move(*ended);
        continue;
      }
      if (last) return found(std::move(name));
      if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
      Fd fd(::openat(here.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) return failed(errno);
      levels_.push_back({std::move(fd), std::move(name), quiet});
    }
    // The way out may lead to its folder itself (Wine points Documents at the home folder):
    // the entry is that folder, in the folder above it.
    if (left_root_ && levels_.size() == 1) return found_way_out();
    return failed(EISDIR);
  }

 private:
  std::string shown(const std::string& name) const {
    std::string text(root_text_);
    for (std::size_t i = 1; i < levels_.size(); ++i) {
      if (!levels_[i].quiet) text += "\\" + levels_[i].name;
    }
    return text + "\\" + name;
  }

  // Whether the absolute link `name` of the current folder, with the text `text`, is the way
  // out; when so, the walk goes on below the way out's folder, with the link's own names.
  bool took_way_out(const std::string& name, const std::string& link, const std::string& text) {
    if (way_out_ == nullptr || left_root_ || links_ != LinksOnTheWay::kFollowInside) return false;
    std::vector<std::string> components;
    for (std::size_t i = 1; i < levels_.size(); ++i) {
      // A folder still to be made holds no link of the layout.
      if (!levels_[i].fd) return false;
      components.push_back(levels_[i].name);
    }
    components.push_back(name);
    if (!way_out_->allowed(components, text)) return false;
    const std::vector<std::string> to = split_link_text(way_out_->to);
    const std::vector<std::string> parts = split_link_text(text);
    if (parts.size() < to.size() || !std::equal(to.begin(), to.end(), parts.begin())) return false;
    Fd folder(::open(way_out_->to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    left_root_ = true;
    levels_.clear();
    levels_.push_back({std::move(folder), {}});
    root_parts_ = to;
    root_text_ = link;
    link_texts_.push_back(link);
    const int id = static_cast<int>(link_texts_.size()) - 1;
    for (std::size_t i = parts.size(); i > to.size(); --i) pending_.push_front({parts[i - 1], id, true});
    return true;
  }

  // The end of a walk that stopped at the way out's folder itself.
  BeneathWalk found_way_out() {
    const std::filesystem::path to(way_out_->to);
    BeneathWalk walk;
    walk.folder = Fd(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!walk.folder) return failed(errno);
    walk.outcome = BeneathWalk::Outcome::kFound;
    walk.name = to.filename().string();
    return walk;
  }

  // Puts what the link `name` of the current folder names in front of the names still to walk.
  // Returns the end of the walk when the link is refused or leads out of the root.
  std::optional<BeneathWalk> follow(const std::string& name) {
    const std::string link = shown(name);
    if (links_ == LinksOnTheWay::kRefuse || ++links_followed_ > kMaxLinks) {
      if (links_ == LinksOnTheWay::kRefuse) return refused(link);
      return failed(ELOOP);
    }
    std::string text;
    if (const int error = copying::read_link(levels_.back().fd.get(), name.c_str(), text); error != 0) {
      return failed(error);
    }
    std::vector<std::string> parts = split_link_text(text);
    if (!text.empty() && text.front() == '/') {
      // An absolute link stays inside only when it names a place below the root's own path.
      if (parts.size() < root_parts_.size() ||
          !std::equal(root_parts_.begin(), root_parts_.end(), parts.begin())) {
        if (took_way_out(name, link, text)) return std::nullopt;
        return refused(link);
      }
      parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root_parts_.size()));
      levels_.resize(1);
    }
    link_texts_.push_back(link);
    const int id = static_cast<int>(link_texts_.size()) - 1;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending_.push_front({std::move(*it), id});
    return std::nullopt;
  }

  BeneathWalk left_by(int link) {
    return refused(link >= 0 ? link_texts_[static_cast<std::size_t>(link)] : std::string(root_text_));
  }

  BeneathWalk found(std::string name) {
    // The way is known to stay inside: make the folders it still lacks, each opened as made, so
    // that a link put in a made folder's place meanwhile is met (ELOOP), never followed.
    for (std::size_t i = 1; i < levels_.size(); ++i) {
      if (levels_[i].fd) continue;
      const int parent = levels_[i - 1].fd.get();
      const char* folder = levels_[i].name.c_str();
      if (::mkdirat(parent, folder, 0777) != 0 && errno != EEXIST) return failed(errno);
      levels_[i].fd = Fd(::openat(parent, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!levels_[i].fd) return failed(errno);
    }
    BeneathWalk walk;
    walk.outcome = BeneathWalk::Outcome::kFound;
    walk.folder = std::move(levels_.back().fd);
    walk.name = std::move(name);
    return walk;
  }

  static BeneathWalk refused(std::string link) {
    BeneathWalk walk;
    walk.outcome = BeneathWalk::Outcome::kLink;
    walk.link = std::move(link);
    return walk;
  }

  static BeneathWalk failed(int error) {
    BeneathWalk walk;
    walk.error = error;
    return walk;
  }

  std::vector<std::string> root_parts_;
  std::string root_text_;
  LinksOnTheWay links_;
  bool make_missing_;
  const WayOut* way_out_;
  const PlacedLinks* placed_;
  bool left_root_ = false;  // the way out was taken
  std::vector<Level> levels_;
  std::deque<Pending> pending_;
  std::vector<std::string> link_texts_;
  int links_followed_ = 0;
};

}  // namespace

BeneathWalk walk_beneath(int root, const std::string& root_path, std::string_view root_text,
                         const std::vector<std::string>& components, LinksOnTheWay links, bool make_missing,
                         const WayOut* way_out, const PlacedLinks* placed) {
  return Walk(root, root_path, root_text, links, make_missing, way_out, placed).run(components);
}

std::optional<std::string> entry_name(int folder, const std::string& wanted) {
  struct stat st {};
  if (::fstatat(folder, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return wanted;
  if (errno != ENOENT) return std::nullopt;
  const std::string folded = fold_case(wanted);
  std::optional<std::string> best;
  each_name(folder, [&](std::string_view name) {
    if ((!best || name < *best) && fold_case(name) == folded) best = std::string(name);
  });
  return best;
}

std::optional<std::string> FolderNames::find(int folder, const std::string& name) {
  if (!read_) {
    read_ = true;
    each_name(folder, [&](std::string_view entry) {
      auto [it, added] = names_.try_emplace(fold_case(entry), entry);
      if (!added && entry < it->second) it->second = std::string(entry);
    });
  }
  const auto it = names_.find(fold_case(name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

}  // namespace keldara
