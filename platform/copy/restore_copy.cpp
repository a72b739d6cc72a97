#include "platform/copy/restore_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/copy/beneath.h"
#include "platform/copy/copy_data.h"
#include "platform/copy/copy_fs.h"
#include "platform/copy/copy_progress.h"
#include "platform/copy/durable.h"
#include "platform/copy/entry_walk.h"
#include "platform/copy/temp_file.h"
#include "platform/copy/tree_copier.h"

namespace keldara {
namespace {

using namespace copying;

constexpr std::size_t kMaxComponent = 255;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The components of a path text, split at both separators.
std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !is_separator(text[pos])) ++pos;
    if (pos > start) parts.emplace_back(text.substr(start, pos - start));
  }
  return parts;
}

// A full path's drive ("C:") and its components below the drive's root, "." and ".." applied
// as every path text has them applied (".." stops at the root). nullopt for a path that
// depends on the current folder or that no host can hold.
struct DrivePath {
  std::string drive;
  std::vector<std::string> parts;
};
std::optional<DrivePath> split_full_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  DrivePath path{"C:", {}};
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    path.drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text.remove_prefix(2);
  } else if (text.empty() || !is_separator(text[0])) {
    return std::nullopt;
  }
  for (std::string& part : split_components(text)) {
    if (part.size() > kMaxComponent) return std::nullopt;
    if (part == ".") continue;
    if (part == "..") {
      if (!path.parts.empty()) path.parts.pop_back();
      continue;
    }
    path.parts.push_back(std::move(part));
  }
  return path;
}

// Gives an open folder that was there already its owner's rights while it is filled (a
// read-only folder on Windows still takes new files), and its own mode back afterwards.
class OpenedUpAt {
 public:
  explicit OpenedUpAt(int folder) : folder_(folder) {
    struct stat st {};
    if (::fstat(folder_, &st) != 0) return;
    mode_ = st.st_mode & 07777;
    changed_ = (mode_ & S_IRWXU) != S_IRWXU && ::fchmod(folder_, mode_ | S_IRWXU) == 0;
  }
  ~OpenedUpAt() {
    if (changed_) ::fchmod(folder_, mode_);
  }
  OpenedUpAt(const OpenedUpAt&) = delete;
  OpenedUpAt& operator=(const OpenedUpAt&) = delete;

 private:
  int folder_;
  mode_t mode_ = 0;
  bool changed_ = false;
};

// Copies one saved entry, and for a folder everything in it, to one target place; both are
// given as open folders and names (see restore_copy.h).
class RestoreCopier final : public EntryWalk {
 public:
  // `set_prefix`: how much of `saved_text` names the set's folder and the separator after it.
  RestoreCopier(DialogPort& dialogs, const RestoreOptions& options, const ShellCopyOptions& copy_options,
                std::string saved_text, std::size_t set_prefix)
      : EntryWalk(dialogs, copy_options),
        options_(options),
        item_text_(std::move(saved_text)),
        set_prefix_(std::min(set_prefix, item_text_.size())) {}

  void run(int source_folder, const std::string& source_name, int target_folder,
           const std::string& target_name) {
    source_top_ = source_folder;
    source_top_name_ = source_name;
    const Existing existing = examine_at(target_folder, target_name.c_str());
    if (existing.error != 0) {
      report_errno(existing.error);
      return;
    }
    // What writers killed half-way left where this copy writes goes first (temp_file.h).
    sweep_leftovers_once(target_folder);
    set_target_disk(Fd(::fcntl(target_folder, F_DUPFD_CLOEXEC, 0)));
    copy_entry(source_folder, source_name, target_folder, target_name, existing, true);
    meter_.finish();
  }

 private:
  Flow copy_entry(int src_dir, const std::string& name, int dst_dir, const std::string& dst_name,
                  const Existing& existing, bool top) {
    struct stat st {};
    if (::fstatat(src_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      report_errno(errno);
      return Flow::kGoOn;
    }
    if (S_ISREG(st.st_mode)) return copy_file(src_dir, name, dst_dir, dst_name, existing, top);
    if (S_ISDIR(st.st_mode)) return copy_folder(src_dir, name, dst_dir, dst_name, existing);
    if (S_ISLNK(st.st_mode)) return copy_link(src_dir, name, st, dst_dir, dst_name, existing);
    refuse_special();
    return Flow::kGoOn;
  }

  Flow copy_file(int src_dir, const std::string& name, int dst_dir, const std::string& dst_name,
                 const Existing& existing, bool top) {
    if (!checkpoint()) return Flow::kStop;
    struct stat st {};
    Fd in = open_file(src_dir, name.c_str(), false, st);
    if (!in) return Flow::kGoOn;
    if (existing.kind == Existing::Kind::kFolder) {
      report(error_number::kPathFileAccess, kReasonFolderInWay);
      return Flow::kGoOn;
    }

    mode_t mode = st.st_mode & kFileModeBits;
    StoredAttributes dos = saved_attributes(in.get(), st, mode);
    if (top && options_.attributes == RestoreOptions::Attributes::kTarget) {
      if (const int error = target_attributes(dst_dir, dst_name, existing, mode, dos); error != 0) {
        return target_failed(error);
      }
    }

    TargetFile out;
    // Always through a temporary file, a target that is missing too: a restore cut short by a
    // kill or a power cut leaves each file as it was or whole, never a part of it.
    if (const int error = out.open(dst_dir, dst_name, false); error != 0) {
      return target_failed(error);
    }
    struct stat folder_st {};
    ::fstat(dst_dir, &folder_st);
    ContentHasher* hasher = options_.accept_content ? &fresh_hasher() : nullptr;
    int error = move_data(in.get(), st, out, folder_st.st_dev, hasher);
    AttributeWrite carried;
    if (error == 0) {
      carried = carry_attributes(out.fd(), folder_st.st_dev, dos, mode, st);
      error = carried.error;
    }
    // Asked before the copy takes the target's place: a copy refused leaves the target as it
    // was (TargetFile removes what it wrote).
    if (error == 0 && hasher != nullptr &&
        !options_.accept_content(std::string_view(item_text_).substr(set_prefix_), hasher->content())) {
      return Flow::kGoOn;
    }
    if (error == 0) error = out.finish();
    if (error != 0) return target_failed(error);
    tell_lost(carried, attributes_from(st, dos.bits), st);
    meter_.add_item();
    return Flow::kGoOn;
  }

  // The attributes a saved entry comes back with: those the set recorded for it when it has
  // a record (the set's disk may not have kept them all), else the saved copy's own. `mode`
  // gets the recorded read-only bit.
  StoredAttributes saved_attributes(int fd, const struct stat& st, mode_t& mode) const {
    StoredAttributes dos = read_stored_attributes(fd, st.st_dev);
    if (!options_.recorded_attributes) return dos;
    const auto recorded = options_.recorded_attributes(std::string_view(item_text_).substr(set_prefix_));
    if (!recorded) return dos;
    if ((*recorded & kStoredAttributeBits) != dos.bits)
      dos = StoredAttributes{*recorded & kStoredAttributeBits, {}};
    if ((*recorded & dos_bit::kReadOnly) != 0) {
      mode &= ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH};
    } else {
      mode |= S_IWUSR;
    }
    return dos;
  }

  void tell_lost(const AttributeWrite& carried, std::uint32_t attributes, const struct stat& st) {
    if (carried.lost == 0 || options_.observer == nullptr) return;
    options_.observer->attributes_not_kept(CopiedEntry{{}, item_text_, attributes, &st}, carried.lost,
                                           carried.lost_error);
  }

  // The mode and stored attributes a file put back with RestoreOptions::kTarget gets: those of
  // the file that is there, else those the caller gives for a new one. 0 or an errno.
  int target_attributes(int dst_dir, const std::string& dst_name, const Existing& existing, mode_t& mode,
                        StoredAttributes& dos) const {
    if (existing.kind == Existing::Kind::kOther && S_ISREG(existing.st.st_mode)) {
      Fd old(::openat(dst_dir, dst_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
      struct stat old_st {};
      if (!old || ::fstat(old.get(), &old_st) != 0) return errno;
      mode = old_st.st_mode & kFileModeBits;
      dos = read_stored_attributes(old.get(), old_st.st_dev);
      return 0;
    }
    const std::uint32_t bits = options_.attributes_when_new;
    mode =
        (bits & dos_bit::kReadOnly) != 0 ? (mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH}) : (mode | S_IWUSR);
    dos = StoredAttributes{bits & kStoredAttributeBits, {}};
    return 0;
  }

  Flow copy_link(int src_dir, const std::string& name, const struct stat& st, int dst_dir,
                 const std::string& dst_name, const Existing& existing) {
    if (!checkpoint()) return Flow::kStop;
    std::string points_to;
    if (const int error = read_link(src_dir, name.c_str(), points_to); error != 0) {
      report_errno(error);
      return Flow::kGoOn;
    }
    const Flow flow = put_link(dst_dir, dst_name, points_to, st, existing.kind == Existing::Kind::kFolder);
    struct stat placed {};
    if (options_.placed_links != nullptr &&
        ::fstatat(dst_dir, dst_name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(placed.st_mode)) {
      options_.placed_links->add(placed.st_dev, placed.st_ino);
    }
    return flow;
  }

  Flow copy_folder(int src_dir, const std::string& name, int dst_dir, const std::string& dst_name,
                   const Existing& existing) {
    if (!checkpoint()) return Flow::kStop;
    struct stat st {};
    Fd source = open_entry(src_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, false, st);
    if (!source || met_again(st)) return Flow::kGoOn;
    if (existing.kind == Existing::Kind::kOther) {
      report(error_number::kFileAlreadyExists, kReasonFileInWay);
      return Flow::kGoOn;
    }
    const bool made = existing.kind == Existing::Kind::kNothing;
    // Owner-only until filled; the saved mode is set afterwards, as it may be read-only.
    if (made) {
      if (const int error = make_folder_durably(dst_dir, dst_name, 0700); error != 0)
        return target_failed(error);
    }
    Fd target(::openat(dst_dir, dst_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target) return target_failed(errno);
    std::optional<OpenedUpAt> opened;
    if (!made) {
      opened.emplace(target.get());
      sweep_leftovers_once(target.get());
    }

    open_folders_.push_back(id_of(st));
    const Flow flow = copy_children(source.get(), target.get(), made);
    open_folders_.pop_back();

    if (made) {
      // After the content, which would otherwise change the times, and with the mode last, as
      // a read-only folder takes no attribute.
      mode_t mode = st.st_mode & kFolderModeBits;
      const StoredAttributes dos = saved_attributes(source.get(), st, mode);
      struct stat target_st {};
      ::fstat(target.get(), &target_st);
      const AttributeWrite carried = carry_attributes(target.get(), target_st.st_dev, dos, mode, st);
      // When the copy stops, the reason was reported already.
      if (carried.error != 0 && flow == Flow::kGoOn) return target_failed(carried.error);
      tell_lost(carried, attributes_from(st, dos.bits), st);
    }
    if (flow == Flow::kGoOn) meter_.add_item();
    return flow;
  }

  Flow copy_children(int source, int target, bool made) {
    std::vector<std::string> names;
    if (!list_names(source, names)) {
      report_errno(errno);
      return Flow::kGoOn;
    }
    FolderNames target_names;
    const std::size_t text_size = item_text_.size();
    for (const std::string& name : names) {
      item_text_.append("\\").append(name);
      std::string dst_name = name;
      Existing existing;
      if (!made) {
        existing = examine_at(target, dst_name.c_str());
        if (existing.kind == Existing::Kind::kNothing && existing.error == 0) {
          if (auto same = target_names.find(target, name)) {
            dst_name = *same;
            existing = examine_at(target, dst_name.c_str());
          }
        }
      }
      Flow flow = Flow::kGoOn;
      if (existing.error != 0) {
        report_errno(existing.error);
      } else {
        flow = copy_entry(source, name, target, dst_name, existing, false);
      }
      item_text_.resize(text_size);
      if (flow == Flow::kStop) return Flow::kStop;
    }
    return Flow::kGoOn;
  }

  // The names of an open folder; false (errno set) when it cannot be read.
  static bool list_names(int folder, std::vector<std::string>& names) {
    const int listing = ::dup(folder);
    if (listing < 0) return false;
    Dir dir{::fdopendir(listing)};
    if (!dir) {
      const int error = errno;
      ::close(listing);
      errno = error;
      return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    return errno == 0;
  }

  std::string item_text() const override { return item_text_; }

  bool count_source(std::uint64_t& items, std::uint64_t& bytes) override {
    count(source_top_, source_top_name_, items, bytes);
    return true;
  }

  // Counts a saved entry and what it holds by the rules of the copy: no link is followed.
  static void count(int folder, const std::string& name, std::uint64_t& items, std::uint64_t& bytes) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    ++items;
    if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return;
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!fd || !list_names(fd.get(), names)) return;
    for (const std::string& child : names) count(fd.get(), child, items, bytes);
  }

  const RestoreOptions& options_;
  std::string item_text_;   // the Windows text of the saved entry in work
  std::size_t set_prefix_;  // its part that names the set
  int source_top_ = -1;
  std::string source_top_name_;
};

// Opens a folder the host resolves, following links: the set's folder and a drive's root are
// the user's own choices. 0 or the error number to show.
int open_resolved(const RestoreDrives& drives, std::string_view text, std::string& host_path, Fd& fd) {
  auto resolved = drives.resolve(text);
  if (!resolved.ok()) return resolved.error().number();
  host_path = resolved.value().string();
  fd = Fd(::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? error_number::kPathNotFound : Error::number_for_errno(errno);
  return 0;
}

}  // namespace

Result<RestoreOutcome> restore_copy(const RestoreDrives& drives, std::string_view set, std::string_view item,
                                    std::string_view target, DialogPort& dialogs,
                                    const RestoreOptions& options, const ShellCopyOptions& copy_options) {
  try {
    std::string set_text(set);
    while (!set_text.empty() && is_separator(set_text.back())) set_text.pop_back();
    const std::string saved_text = set_text + "\\" + std::string(item);
    RestoreOutcome outcome;

    // The saved entry, below the set's folder, never through a link.
    const std::vector<std::string> item_parts = split_components(item);
    const bool plain_names = !item_parts.empty() &&
                             std::none_of(item_parts.begin(), item_parts.end(), [](const std::string& part) {
                               return part == "." || part == "..";
                             });
    if (!plain_names || item.find('\0') != std::string_view::npos) {
      show_copy_error(dialogs, saved_text, error_number::kBadFileName);
      return outcome;
    }
    std::string set_path;
    Fd set_folder;
    if (const int number = open_resolved(drives, set, set_path, set_folder); number != 0) {
      show_copy_error(dialogs, saved_text, number);
      return outcome;
    }
    BeneathWalk source =
        walk_beneath(set_folder.get(), set_path, set_text, item_parts, LinksOnTheWay::kRefuse, false);
    if (source.outcome == BeneathWalk::Outcome::kLink) {
      outcome.refusal = RestoreOutcome::Refusal::kSavedCopyIsLink;
      outcome.where = source.link;
      return outcome;
    }
    struct stat source_st {};
    if (source.outcome == BeneathWalk::Outcome::kError ||
        ::fstatat(source.folder.get(), source.name.c_str(), &source_st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = source.outcome == BeneathWalk::Outcome::kError ? source.error : errno;
      show_copy_error(dialogs, saved_text,
                      error == ENOENT ? error_number::kFileNotFound : Error::number_for_errno(error));
      return outcome;
    }

    // The target, below the root of the drive its text names.
    const auto path = split_full_path(target);
    if (!path) {
      show_copy_error(dialogs, saved_text, error_number::kBadFileName);
      return outcome;
    }
    std::string root_path;
    Fd root;
    if (const int number = open_resolved(drives, path->drive + "\\", root_path, root); number != 0) {
      show_copy_error(dialogs, saved_text, number);
      return outcome;
    }
    const std::optional<WayOut> way_out = drives.way_out_of(root_path);
    BeneathWalk place =
        walk_beneath(root.get(), root_path, path->drive, path->parts, LinksOnTheWay::kFollowInside, true,
                     way_out ? &*way_out : nullptr, options.placed_links);
    if (place.outcome == BeneathWalk::Outcome::kLink) {
      outcome.refusal =
          place.placed ? RestoreOutcome::Refusal::kThroughPlacedLink : RestoreOutcome::Refusal::kLeavesDrive;
      outcome.where = place.link;
      outcome.drive = path->drive;
      return outcome;
    }
    if (place.outcome == BeneathWalk::Outcome::kError) {
      show_copy_error(
          dialogs, saved_text,
          place.error == EISDIR ? error_number::kBadFileName : Error::number_for_errno(place.error),
          place.error == ELOOP ? std::string_view(kReasonLoop) : std::string_view());
      return outcome;
    }

    RestoreCopier(dialogs, options, copy_options, saved_text, set_text.size() + 1)
        .run(source.folder.get(), source.name, place.folder.get(), place.name);
    return outcome;
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

// The file a restore brought back, taken away again when it is still what the restore wrote
// (Host::remove_brought_back). Its folder is reached as the restore reached it; the file is
// looked at, read and removed through that open folder, never through a path the kernel
// resolves again.
Result<Removal> remove_brought_back(const RestoreDrives& drives, std::string_view target,
                                    const ExpectedFile& expected) {
  try {
    const auto path = split_full_path(target);
    if (!path || path->parts.empty()) return Error::bad_file_name();
    std::string root_path;
    Fd root;
    if (const int number = open_resolved(drives, path->drive + "\\", root_path, root); number != 0) {
      return Error(number);
    }
    // The folder that holds the file: the drive's root itself, or the last folder on the way.
    Fd folder;
    const std::vector<std::string> way(path->parts.begin(), path->parts.end() - 1);
    if (way.empty()) {
      folder = std::move(root);
    } else {
      const std::optional<WayOut> way_out = drives.way_out_of(root_path);
      BeneathWalk place = walk_beneath(root.get(), root_path, path->drive, way, LinksOnTheWay::kFollowInside,
                                       false, way_out ? &*way_out : nullptr);
      if (place.outcome == BeneathWalk::Outcome::kLink) return Removal::kLeavesDrive;
      if (place.outcome == BeneathWalk::Outcome::kError) {
        if (place.error == ENOENT || place.error == ENOTDIR) return Removal::kNotThere;
        return Error::from_errno(place.error);
      }
      folder = Fd(
          ::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder)
        return errno == ENOENT || errno == ENOTDIR ? Result<Removal>(Removal::kNotThere)
                                                   : Result<Removal>(Error::from_errno(errno));
    }
    const auto name = entry_name(folder.get(), path->parts.back());
    if (!name) return Removal::kNotThere;

    // The file itself, never a link: opened without following one, and judged by what was opened.
    Fd file(::openat(folder.get(), name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
      if (errno == ENOENT) return Removal::kNotThere;
      if (errno == ELOOP || errno == EISDIR) return Removal::kChanged;
      return Error::from_errno(errno);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return Error::from_errno(errno);
    const std::int64_t modified_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (!S_ISREG(st.st_mode) || st.st_size != expected.size || modified_ns != expected.modified_ns) {
      return Removal::kChanged;
    }
    if (expected.checksum) {
      ContentHasher hasher;
      DataMover mover;
      if (const int error = mover.hash(
              file.get(), hasher, [](std::uint64_t) { return true; }, static_cast<std::uint64_t>(st.st_size));
          error != 0) {
        return Error::from_errno(error);
      }
      const FileContent content = hasher.content();
      if (content.size != static_cast<std::uint64_t>(expected.size) ||
          content.checksum != *expected.checksum) {
        return Removal::kChanged;
      }
    }
    // The name must still be the file that was read.
    struct stat now {};
    if (::fstatat(folder.get(), name->c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      return Removal::kChanged;
    }
    // The file stays open until its folder is on the disk without it: on FAT its clusters are
    // freed only then (durable.h).
    HeldUntilSynced held(folder.get());
    if (::unlinkat(folder.get(), name->c_str(), 0) != 0) {
      if (errno != EACCES && errno != EPERM) return Error::from_errno(errno);
      // A read-only folder on Windows still gives up its files.
      const OpenedUpAt opened(folder.get());
      if (::unlinkat(folder.get(), name->c_str(), 0) != 0) return Error::from_errno(errno);
    }
    held.hold(std::move(file));
    const int synced = held.needed() ? held.release() : ::fsync(folder.get()) == 0 ? 0 : errno;
    if (synced != 0) return Error::from_errno(synced);
    return Removal::kRemoved;
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

}  // namespace keldara
