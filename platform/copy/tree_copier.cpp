#include "platform/copy/tree_copier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/copy/copy_data.h"
#include "platform/copy/copy_fs.h"
#include "platform/copy/copy_progress.h"
#include "platform/copy/durable.h"
#include "platform/copy/entry_walk.h"
#include "platform/copy/temp_file.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"

namespace keldara {
namespace {

// The kind of a listed entry (DT_*), from the listing where the file system tells it, else
// from the entry itself; DT_UNKNOWN when it cannot be looked at.
unsigned char kind_of(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat st {};
  if (::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  return static_cast<unsigned char>(IFTODT(st.st_mode));
}

// An entry of a source folder's listing, with its kind (kind_of).
struct Listed {
  std::string name;
  unsigned char kind;
};

// The entries of the folder `dir` but "." and "..", in the listing's order. Returns the errno
// that ended the listing early, else 0: what was listed until then is still copied.
int read_listing(DIR* dir, std::vector<Listed>& entries) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) return errno;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(Listed{std::string(name), kind_of(dirfd(dir), *entry)});
  }
}

namespace fs = std::filesystem;
using namespace copying;

// Reasons shown instead of the error's description where that alone would puzzle the user.
constexpr char kReasonIntoItself[] = "The target folder is the source folder or lies inside it";
constexpr char kReasonSameFile[] = "The source and the target are the same file";
constexpr char kReasonOldCopy[] = "Its old copy in the target cannot be removed";

// The folder `path` (or the nearest existing one above it, links followed) and every folder
// above that up to the root. The way up is taken by "..", which the kernel resolves through
// the folders themselves, so it leads out of a bind mount or past a link to where the folder
// really is.
std::vector<FolderId> folders_up_from(std::string path) {
  std::vector<FolderId> chain;
  Fd fd;
  for (;;) {
    fd = Fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd) break;
    const std::string parent = folder_of(path);
    if (parent == path) return chain;
    path = parent;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return chain;
  chain.push_back(id_of(st));
  for (;;) {
    Fd up(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up_st {};
    if (!up || ::fstat(up.get(), &up_st) != 0) break;
    if (id_of(up_st) == chain.back()) break;  // the root is its own parent
    chain.push_back(id_of(up_st));
    fd = std::move(up);
  }
  return chain;
}

// Copies one source entry and, for a folder, everything in it (see tree_copier.h).
class TreeCopier final : public EntryWalk {
 public:
  TreeCopier(DialogPort& dialogs, const ShellCopyOptions& options, std::string_view source_text)
      : EntryWalk(dialogs, options),
        options_(options),
        in_line_(options.bring_in_line),
        source_text_(source_text) {
    while (!source_text_.empty() && (source_text_.back() == '\\' || source_text_.back() == '/')) {
      source_text_.pop_back();
    }
  }

  void run(const fs::path& source, const fs::path& target);

 private:
  Flow copy_file(bool follow, Existing existing, dev_t dest_device);
  Flow copy_folder(bool follow, Existing existing, dev_t dest_device);
  Flow copy_link(Existing existing);
  bool keep_current_file(bool follow, const Existing& existing);
  bool keep_seen_file(const SeenCopies::Seen& seen);
  bool keep(const struct stat& st, const struct stat& saved);
  bool remove_old(Existing& existing);
  void remove_extras(const std::vector<Listed>& source);
  AttributeWrite carry_folder_attributes(const StoredAttributes& dos, const struct stat& st,
                                         dev_t target_device, bool old_folder);
  void tell_saved(std::uint32_t attributes, const struct stat& st, const AttributeWrite& carried,
                  const FileContent* content = nullptr, bool kept = false);
  std::optional<FileContent> content_of_old_copy(const struct stat& st);
  bool wants_checksums() const {
    return options_.observer != nullptr && options_.observer->wants_checksums();
  }
  Flow copy_children(int folder, const std::vector<Listed>& entries, int target_folder,
                     const SeenCopies::Folder* seen, bool made, dev_t dest_device,
                     const struct stat* unswept_folder);
  int make_folders(const std::string& folder, std::vector<std::unique_ptr<OpenedUp>>& opened);
  bool refused_folder(const struct stat& st);
  void leave_out_if_asked(const struct stat& source_st);
  void guard_target_folders(const std::string& from);

  bool count_source(std::uint64_t& items, std::uint64_t& bytes) override;
  bool count(std::string& path, bool follow, std::uint64_t& items, std::uint64_t& bytes, std::uint64_t& seen);
  bool count_children(DIR* dir, std::string& path, std::uint64_t& items, std::uint64_t& bytes,
                      std::uint64_t& seen);

  int open_source(const std::string& path, int flags);

  std::string item_text() const override;

  const ShellCopyOptions& options_;
  // Set when the copy brings an old copy in line (shell_copy.h).
  const SavedCopyEvidence* in_line_;
  ChangeTimeTrust trusted_times_;
  std::string source_text_;
  std::string source_root_;  // host path of the source as given (links not resolved)
  std::string src_;          // host path of the source entry in work
  // The same entry as the listing of its folder gave it, while the walk is at it (-1 and null
  // otherwise): looked at there, it spares the kernel the walk of its whole path.
  int src_folder_ = -1;
  const char* src_name_ = nullptr;
  std::string dst_;  // host path its copy gets
  // The folders the copy writes into: the folder that receives it with every folder above it,
  // then the target folders being filled, down to the one in work. A source folder that is
  // one of them would be copied into itself, and its copy again, without end.
  std::vector<FolderId> target_folders_;
  // The folder ShellCopyOptions::leave_out names, when the source holds it and it holds the
  // target; the folders above it are then no folders the copy writes into.
  std::vector<FolderId> left_out_;
  std::vector<FolderId> counted_folders_;  // the folders being counted, top down
};

int TreeCopier::open_source(const std::string& path, int flags) {
  return opener_.open(AT_FDCWD, path.c_str(), flags);
}

std::string TreeCopier::item_text() const {
  std::string text = source_text_;
  for (std::size_t i = source_root_.size(); i < src_.size(); ++i) text += src_[i] == '/' ? '\\' : src_[i];
  return text;
}

void TreeCopier::run(const fs::path& source, const fs::path& target) {
  source_root_ = source.string();
  strip_closing_separators(source_root_);
  src_ = source_root_;

  const std::string name = fs::path(src_).filename().string();
  if (name.empty() || name == "." || name == "..") {
    report(error_number::kBadFileName);
    return;
  }
  // The shell sees what a link at the top points to.
  struct stat source_st {};
  if (::stat(src_.c_str(), &source_st) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) {
      report_errno(error);
      return;
    }
    show_missing_source(dialogs_, item_text(), Error::number_for_errno(error));
    // A copy made afresh of nothing is nothing: the old copy goes.
    if (in_line_ != nullptr) {
      dst_ = target.string();
      strip_closing_separators(dst_);
      Existing old = examine(dst_);
      if (old.kind != Existing::Kind::kNothing) remove_old(old);
    }
    return;
  }
  if (!S_ISREG(source_st.st_mode) && !S_ISDIR(source_st.st_mode)) {
    report(error_number::kPathFileAccess, kReasonSpecial);
    return;
  }

  std::string target_path = target.string();
  // A closing separator makes the target a folder to copy into, made when it is missing.
  const bool into_folder = target_path.size() > 1 && target_path.back() == '/';
  strip_closing_separators(target_path);
  const std::string slash = target_path == "/" ? "" : "/";
  Existing existing;
  bool target_missing = false;
  struct stat target_st {};
  const bool target_found = in_line_ == nullptr && ::stat(target_path.c_str(), &target_st) == 0;
  if (target_found && S_ISDIR(target_st.st_mode)) {
    // Into the folder, under the source's own name, or the name an entry there has already.
    dst_ = target_path + slash + name;
    existing = examine(dst_);
    if (existing.kind == Existing::Kind::kNothing) {
      if (auto same = CaseIndex().find(target_path, name)) {
        dst_ = target_path + slash + *same;
        existing = examine(dst_);
      }
    }
  } else if (into_folder && in_line_ == nullptr) {
    if (target_found) {
      report(error_number::kFileAlreadyExists, kReasonFileInWay);
      return;
    }
    dst_ = target_path + slash + name;
    target_missing = true;
  } else {
    dst_ = target_path;
    existing = examine(dst_);
    if (existing.error != 0) {
      report_errno(existing.error);
      return;
    }
    target_missing = existing.kind == Existing::Kind::kNothing;
  }

  if (S_ISDIR(source_st.st_mode)) {
    // Judged on what the folders are, so that no other name of the source (a link, another
    // drive letter, a bind mount) lets the copy land inside it; nothing is made before.
    leave_out_if_asked(source_st);
    guard_target_folders(dst_);
    if (contains(target_folders_, source_st)) {
      report(error_number::kPathFileAccess, kReasonIntoItself);
      return;
    }
  }
  if (S_ISREG(source_st.st_mode) && existing.kind != Existing::Kind::kNothing) {
    struct stat same {};
    if (::stat(dst_.c_str(), &same) == 0 && same.st_dev == source_st.st_dev &&
        same.st_ino == source_st.st_ino) {
      report(error_number::kPathFileAccess, kReasonSameFile);
      return;
    }
  }

  // The folder that receives the copy: made when missing, opened up while filled when it is
  // read-only.
  std::vector<std::unique_ptr<OpenedUp>> opened;
  const std::string parent = folder_of(dst_);
  if (target_missing) {
    if (const int error = make_folders(parent, opened); error != 0) {
      target_failed(error);
      return;
    }
  }
  struct stat parent_st {};
  if (::stat(parent.c_str(), &parent_st) != 0) {
    target_failed(errno);
    return;
  }
  opened.push_back(std::make_unique<OpenedUp>(parent, parent_st.st_mode));
  set_target_disk(Fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));

  if (S_ISDIR(source_st.st_mode)) {
    // The folders just made belong to the way down as well.
    if (target_missing) guard_target_folders(parent);
    copy_folder(true, existing, parent_st.st_dev);
  } else {
    sweep_leftovers_once(parent, parent_st.st_dev, parent_st.st_ino);
    copy_file(true, existing, parent_st.st_dev);
  }
  meter_.finish();
}

// Takes the folder of ShellCopyOptions::leave_out out of the copy when the source folder holds
// it (not as the source itself) and the target lies inside it, and says so.
void TreeCopier::leave_out_if_asked(const struct stat& source_st) {
  if (options_.leave_out.empty()) return;
  struct stat leave_st {};
  if (::stat(options_.leave_out.c_str(), &leave_st) != 0 || !S_ISDIR(leave_st.st_mode)) return;
  if (id_of(leave_st) == id_of(source_st)) return;
  const std::vector<FolderId> above_left_out = folders_up_from(options_.leave_out.string());
  const std::vector<FolderId> above_target = folders_up_from(dst_);
  if (!contains(above_left_out, source_st) || !contains(above_target, leave_st)) return;
  left_out_.push_back(id_of(leave_st));
  dialogs_.message_box(information_box(source_text_ + " is copied without " + options_.leave_out_text +
                                           ", which lies inside it and holds the copy.",
                                       "Copying..."));
}

// The folders the copy writes into: `from` and every folder above it, but, when a folder is
// left out, only those up to it: the ones above hold the target only through it.
void TreeCopier::guard_target_folders(const std::string& from) {
  target_folders_ = folders_up_from(from);
  if (left_out_.empty()) return;
  const auto at = std::find(target_folders_.begin(), target_folders_.end(), left_out_.front());
  if (at != target_folders_.end()) target_folders_.erase(at, target_folders_.end());
}

// Whether the source folder just opened must not be copied: reported when so.
bool TreeCopier::refused_folder(const struct stat& st) {
  // Left out as asked, and said so before the copy began.
  if (contains(left_out_, st)) return true;
  if (met_again(st)) return true;
  if (contains(target_folders_, st)) {
    report(error_number::kPathFileAccess, kReasonIntoItself);
    return true;
  }
  return false;
}

int TreeCopier::make_folders(const std::string& folder, std::vector<std::unique_ptr<OpenedUp>>& opened) {
  int error = make_folder_durably(AT_FDCWD, folder, 0777);
  if (error == 0) return 0;
  if (error == EEXIST) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return ENOTDIR;
  }
  const std::string parent = folder_of(folder);
  if (error == ENOENT && parent != folder) {
    if (const int parent_error = make_folders(parent, opened); parent_error != 0) return parent_error;
  } else if (error == EACCES) {
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return error;
    opened.push_back(std::make_unique<OpenedUp>(parent, st.st_mode));
  } else {
    return error;
  }
  return make_folder_durably(AT_FDCWD, folder, 0777);
}

TreeCopier::Flow TreeCopier::copy_file(bool follow, Existing existing, dev_t dest_device) {
  if (!checkpoint()) return Flow::kStop;
  if (in_line_ != nullptr) {
    if (keep_current_file(follow, existing)) return Flow::kGoOn;
    // A folder in the old copy's place goes; so does the old copy of a source that cannot be
    // copied now, which a copy made afresh would not hold either.
    if (existing.kind == Existing::Kind::kFolder && !remove_old(existing)) return Flow::kGoOn;
  }
  struct stat st {};
  Fd in = open_file(AT_FDCWD, src_.c_str(), follow, st);
  if (!in) {
    if (in_line_ != nullptr && existing.kind != Existing::Kind::kNothing) remove_old(existing);
    return Flow::kGoOn;
  }
  if (existing.kind == Existing::Kind::kFolder) {
    report(error_number::kPathFileAccess, kReasonFolderInWay);
    return Flow::kGoOn;
  }
  if (options_.before_read) options_.before_read(fs::path(src_));

  TargetFile out;
  if (const int error = out.open(AT_FDCWD, dst_, existing.kind == Existing::Kind::kNothing); error != 0) {
    return target_failed(error);
  }
  ContentHasher* hasher = wants_checksums() ? &fresh_hasher() : nullptr;
  int error = move_data(in.get(), st, out, dest_device, hasher);
  const StoredAttributes dos = read_stored_attributes(in.get(), st.st_dev);
  AttributeWrite carried;
  if (error == 0) {
    carried = carry_attributes(out.fd(), dest_device, dos, st.st_mode & kFileModeBits, st);
    error = carried.error;
  }
  if (error == 0) error = out.finish();
  if (error != 0) return target_failed(error);
  if (hasher != nullptr) {
    const FileContent content = hasher->content();
    tell_saved(attributes_from(st, dos.bits), st, carried, &content);
  } else {
    tell_saved(attributes_from(st, dos.bits), st, carried);
  }
  meter_.add_item();
  return Flow::kGoOn;
}

TreeCopier::Flow TreeCopier::copy_link(Existing existing) {
  if (!checkpoint()) return Flow::kStop;
  struct stat st {};
  if (::lstat(src_.c_str(), &st) != 0) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  std::string points_to;
  if (const int error = read_link(AT_FDCWD, src_.c_str(), points_to); error != 0) {
    report_errno(error);
    return Flow::kGoOn;
  }
  if (in_line_ != nullptr) {
    if (existing.kind == Existing::Kind::kFolder && !remove_old(existing)) return Flow::kGoOn;
    // A link that says the same and has the same times stays as it is.
    std::string old_points_to;
    if (existing.kind == Existing::Kind::kOther && S_ISLNK(existing.st.st_mode) &&
        read_link(AT_FDCWD, dst_.c_str(), old_points_to) == 0 && old_points_to == points_to &&
        nanoseconds_of(existing.st.st_mtim) == nanoseconds_of(st.st_mtim)) {
      meter_.add_item();
      return Flow::kGoOn;
    }
  }
  return put_link(AT_FDCWD, dst_, points_to, st, existing.kind == Existing::Kind::kFolder);
}

TreeCopier::Flow TreeCopier::copy_folder(bool follow, Existing existing, dev_t dest_device) {
  if (!checkpoint()) return Flow::kStop;
  struct stat st {};
  Fd fd = open_entry(AT_FDCWD, src_.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, follow, st);
  if (!fd || refused_folder(st)) {
    // What a copy made afresh would not hold goes from the old copy.
    if (in_line_ != nullptr && existing.kind != Existing::Kind::kNothing) remove_old(existing);
    return Flow::kGoOn;
  }
  if (in_line_ != nullptr && existing.kind == Existing::Kind::kOther && !remove_old(existing)) {
    return Flow::kGoOn;
  }
  if (existing.kind == Existing::Kind::kOther) {
    report(error_number::kFileAlreadyExists, kReasonFileInWay);
    return Flow::kGoOn;
  }
  const StoredAttributes dos = read_stored_attributes(fd.get(), st.st_dev);

  const bool made = existing.kind == Existing::Kind::kNothing;
  std::optional<OpenedUp> opened;
  struct stat target_st = existing.st;
  if (made) {
    // Owner-only until filled; the source's mode is set afterwards, as it may be read-only.
    if (const int error = make_folder_durably(AT_FDCWD, dst_, 0700); error != 0) return target_failed(error);
    if (::lstat(dst_.c_str(), &target_st) != 0) return target_failed(errno);
  } else {
    dest_device = existing.st.st_dev;
    opened.emplace(dst_, existing.st.st_mode);
  }

  Dir dir{::fdopendir(fd.get())};
  if (!dir) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  fd.release();
  // Listed once, for what goes from the old copy and for the copy.
  std::vector<Listed> entries;
  const int list_error = read_listing(dir.get(), entries);
  // The old copy's entries that the source lacks go before anything is copied into it, so
  // that their room is free and no name of another case stands in the way.
  if (!made && in_line_ != nullptr) remove_extras(entries);
  // The old folder, to look at its entries in: only while it is still the one examined.
  Fd target;
  if (!made) {
    target = Fd(::open(dst_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (target && (::fstat(target.get(), &now) != 0 || !(id_of(now) == id_of(target_st)))) target = Fd();
  }
  open_folders_.push_back(id_of(st));
  target_folders_.push_back(id_of(target_st));
  // What the estimate before the copy saw of the files of these two folders.
  const SeenCopies::Folder* seen =
      target && in_line_ != nullptr && in_line_->seen ? in_line_->seen->folder(st, target_st) : nullptr;
  // An old folder brought in line lost what a killed writer left in it with its other extras.
  const bool swept = made || in_line_ != nullptr;
  Flow flow = copy_children(dirfd(dir.get()), entries, target ? target.get() : -1, seen, made, dest_device,
                            swept ? nullptr : &target_st);
  if (list_error != 0 && flow == Flow::kGoOn) report_errno(list_error);
  if (seen != nullptr) in_line_->seen->forget(st, target_st);
  target_folders_.pop_back();
  open_folders_.pop_back();
  dir.reset();

  AttributeWrite carried;
  if (made || in_line_ != nullptr) {
    // An old folder gets its own mode back from `opened` first, then the source's.
    opened.reset();
    carried = carry_folder_attributes(dos, st, target_st.st_dev, !made);
    // When the copy stops, the reason was reported already.
    if (carried.error != 0 && flow == Flow::kGoOn) return target_failed(carried.error);
  }
  if (flow == Flow::kGoOn) {
    // A folder that was there keeps its own attributes, as the shell's copy leaves them.
    if (made || in_line_ != nullptr) tell_saved(attributes_from(st, dos.bits), st, carried);
    meter_.add_item();
  }
  return flow;
}

// After the content, which would otherwise change the times. Off FAT the mode goes last, as a
// read-only folder takes no extended attribute; on FAT the attribute byte, which holds
// read-only too, goes last. An old folder loses the attribute the source lacks.
AttributeWrite TreeCopier::carry_folder_attributes(const StoredAttributes& dos, const struct stat& st,
                                                   dev_t target_device, bool old_folder) {
  const bool fat = is_fat_path(dst_, target_device);
  AttributeWrite result;
  if (!fat) result = write_stored_attributes_at(dst_, target_device, dos, false, old_folder);
  if (::chmod(dst_.c_str(), st.st_mode & kFolderModeBits) != 0 && result.error == 0 && !fat)
    result.error = errno;
  if (fat) {
    const AttributeWrite on_fat =
        write_stored_attributes_at(dst_, target_device, dos, (st.st_mode & S_IWUSR) == 0);
    result.lost = on_fat.lost;
    result.lost_error = on_fat.lost_error;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, dst_.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && result.error == 0)
    result.error = errno;
  return result;
}

void TreeCopier::tell_saved(std::uint32_t attributes, const struct stat& st, const AttributeWrite& carried,
                            const FileContent* content, bool kept) {
  if (options_.observer == nullptr) return;
  const std::string item = item_text();
  const CopiedEntry entry{dst_, item, attributes, &st, content, kept};
  options_.observer->saved(entry);
  if (carried.lost != 0) options_.observer->attributes_not_kept(entry, carried.lost, carried.lost_error);
}

// The old copy of the source file in work stays when it is current (saved_copy.h); it then
// gets the source's access time where that differs, as a fresh copy would carry it.
bool TreeCopier::keep_current_file(bool follow, const Existing& existing) {
  if (existing.kind != Existing::Kind::kOther || !S_ISREG(existing.st.st_mode)) return false;
  struct stat st {};
  const bool listed = src_folder_ >= 0 && !follow;
  if (::fstatat(listed ? src_folder_ : AT_FDCWD, listed ? src_name_ : src_.c_str(), &st,
                follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return keep(st, existing.st);
}

// The same for a file whose old copy the estimate before the copy found current, on what it saw
// of the two then (SeenCopies).
bool TreeCopier::keep_seen_file(const SeenCopies::Seen& seen) {
  return keep(seen.source.as_stat(), seen.saved.as_stat());
}

// Keeps the old copy `saved` (its status) at the target in work of the source file `st` when it
// is current; false, with nothing changed, when it is not or its content cannot be told.
bool TreeCopier::keep(const struct stat& st, const struct stat& saved) {
  if (!S_ISREG(st.st_mode) || !trusted_times_.trusts(st.st_dev, AT_FDCWD, src_.c_str())) return false;
  const SavedCopyProof proof = SavedCopyProofOf(st, saved, *in_line_);
  if (proof == SavedCopyProof::kNone) return false;
  std::uint32_t attributes = 0;
  std::optional<FileContent> content;
  struct timespec copy_accessed = saved.st_atim;
  if (options_.observer != nullptr) {
    const CopiedEntry entry{dst_, {}, 0, &st, nullptr, true};
    const std::optional<RecordedCopy> known = options_.observer->known_copy(entry);
    // The attributes are part of what the copy proves unchanged (a change of them moves the
    // change time), so the source's are the copy's; the record of the run that proves the copy
    // current read them when they were as they are now, which spares asking the source. A run
    // that did not finish may have copied the file since, for attributes changed in between.
    attributes = known && proof == SavedCopyProof::kRecordedRun
                     ? known->attributes
                     : attributes_from(st, read_stored_attributes_at(src_, st.st_dev).bits);
    if (wants_checksums()) {
      // An old copy whose content cannot be told is copied again instead: every saved file of
      // the set must come with its checksum.
      if (known) {
        content = known->content;
      } else {
        content = content_of_old_copy(st);
        if (!content) return false;
        // Reading the old copy may have stamped its access time.
        struct stat again {};
        if (::lstat(dst_.c_str(), &again) == 0) copy_accessed = again.st_atim;
      }
    }
  }
  if (nanoseconds_of(st.st_atim) != nanoseconds_of(copy_accessed)) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, dst_.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return false;
  }
  if (options_.observer != nullptr) tell_saved(attributes, st, {}, content ? &*content : nullptr, true);
  meter_.add_bytes(static_cast<std::uint64_t>(st.st_size));
  meter_.add_item();
  return true;
}

// The content of the old copy at the target in work, which stays, read from the copy itself
// (a run that was killed before it recorded what it copied left nothing else to know it by).
// nullopt when it cannot be read.
std::optional<FileContent> TreeCopier::content_of_old_copy(const struct stat& st) {
  Fd old(opener_.open(AT_FDCWD, dst_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!old) return std::nullopt;
  ContentHasher& hasher = fresh_hasher();
  if (mover_.hash(old.get(), hasher, [](std::uint64_t) { return true; }) != 0) return std::nullopt;
  const FileContent content = hasher.content();
  if (content.size != static_cast<std::uint64_t>(st.st_size)) return std::nullopt;
  return content;
}

// Removes the old entry at the target in work; reports it when it cannot go.
bool TreeCopier::remove_old(Existing& existing) {
  int error = 0;
  remove_tree_at(AT_FDCWD, dst_.c_str(), error);
  if (error != 0) {
    report(Error::number_for_errno(error), kReasonOldCopy);
    return false;
  }
  existing = Existing{};
  return true;
}

// Removes the entries of the old folder at the target in work that a copy of the source folder
// listed by `source` would not make: names the source lacks (compared exactly), entries of
// another kind than the source's, and what stands where the source has something the copy
// never copies. Entries the source has as a file or a link may stay: the copy replaces them.
// The kinds come from the two listings, so an unchanged folder costs no call per entry; only
// a file system that does not tell kinds there is asked entry by entry. `source`: the source
// folder's listing.
void TreeCopier::remove_extras(const std::vector<Listed>& source) {
  std::unordered_map<std::string_view, unsigned char> source_kinds;
  for (const Listed& entry : source) source_kinds.emplace(entry.name, entry.kind);
  std::vector<std::string> extras;
  if (Dir old{::opendir(dst_.c_str())}) {
    while (const dirent* entry = ::readdir(old.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const auto found = source_kinds.find(name);
      bool extra = found == source_kinds.end();
      if (!extra) {
        const unsigned char source_kind = found->second;
        const bool source_kept = source_kind == DT_DIR || source_kind == DT_REG || source_kind == DT_LNK;
        const unsigned char old_kind = kind_of(dirfd(old.get()), *entry);
        extra = !source_kept || old_kind == DT_UNKNOWN || (old_kind == DT_DIR) != (source_kind == DT_DIR);
      }
      if (extra) extras.emplace_back(name);
    }
  }
  const std::size_t size = dst_.size();
  for (const std::string& name : extras) {
    dst_.append("/").append(name);
    int error = 0;
    remove_tree_at(AT_FDCWD, dst_.c_str(), error);
    // Named by where it would have come from, as every item of the copy is.
    const std::size_t src_size = src_.size();
    if (error != 0) {
      src_.append("/").append(name);
      report(Error::number_for_errno(error), kReasonOldCopy);
      src_.resize(src_size);
    }
    dst_.resize(size);
  }
}

// Copies the entries `entries` of the source folder open at `folder` (read_listing) into the
// target folder in work, open at `target_folder` where it was there before (-1 otherwise).
// `unswept_folder` is the target folder when it was there before the copy: the temporary files
// a killed writer left in it go before the first file or link is written there. `seen`: what
// the estimate before the copy saw of the folder's files whose old copies were current then.
TreeCopier::Flow TreeCopier::copy_children(int folder, const std::vector<Listed>& entries, int target_folder,
                                           const SeenCopies::Folder* seen, bool made, dev_t dest_device,
                                           const struct stat* unswept_folder) {
  const std::size_t src_size = src_.size();
  const std::size_t dst_size = dst_.size();
  CaseIndex index;
  for (const Listed& entry : entries) {
    const std::string& name = entry.name;
    src_.append("/").append(name);
    dst_.append("/").append(name);
    // An entry that cannot be looked at is tried as a file, whose opening then says why.
    const unsigned char type = entry.kind == DT_UNKNOWN ? static_cast<unsigned char>(DT_REG) : entry.kind;
    if (unswept_folder != nullptr && (type == DT_REG || type == DT_LNK)) {
      sweep_leftovers_once(dst_.substr(0, dst_size), unswept_folder->st_dev, unswept_folder->st_ino);
      unswept_folder = nullptr;
    }
    if (seen != nullptr && entry.kind == DT_REG) {
      if (const auto found = seen->find(name); found != seen->end()) {
        const bool go_on = checkpoint();
        if (!go_on || keep_seen_file(found->second)) {
          src_.resize(src_size);
          dst_.resize(dst_size);
          if (!go_on) return Flow::kStop;
          continue;
        }
      }
    }
    Existing existing;
    if (!made) {
      existing = target_folder >= 0 ? examine_at(target_folder, name.c_str()) : examine(dst_);
      if (existing.kind == Existing::Kind::kNothing && in_line_ == nullptr) {
        if (auto same = index.find(dst_.substr(0, dst_size), name)) {
          dst_.resize(dst_size);
          dst_.append("/").append(*same);
          existing = examine(dst_);
        }
      }
    }
    Flow flow = Flow::kGoOn;
    switch (type) {
      case DT_REG:
        src_folder_ = folder;
        src_name_ = name.c_str();
        flow = copy_file(false, existing, dest_device);
        src_folder_ = -1;
        src_name_ = nullptr;
        break;
      case DT_DIR:
        flow = copy_folder(false, existing, dest_device);
        break;
      case DT_LNK:
        flow = copy_link(existing);
        break;
      default:
        refuse_special();
        break;
    }
    src_.resize(src_size);
    dst_.resize(dst_size);
    if (flow == Flow::kStop) return Flow::kStop;
  }
  return Flow::kGoOn;
}

// Counts the items and bytes of the whole source, once the copy has proved long enough to
// show its progress; Cancel works during the count.
bool TreeCopier::count_source(std::uint64_t& items, std::uint64_t& bytes) {
  std::uint64_t seen = 0;
  struct stat st {};
  if (::stat(source_root_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    items = 1;
    bytes = static_cast<std::uint64_t>(st.st_size);
  } else {
    std::string path = source_root_;
    if (!count(path, true, items, bytes, seen)) return false;
  }
  return true;
}

// Counts a folder and what it holds by the rules of the copy: links are not followed, and
// nothing but folders is opened.
bool TreeCopier::count(std::string& path, bool follow, std::uint64_t& items, std::uint64_t& bytes,
                       std::uint64_t& seen) {
  Fd fd(open_source(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) return true;  // the copy reports it when it gets there
  // Folders the copy refuses are not counted, and a loop is not walked round.
  struct stat folder_st {};
  if (::fstat(fd.get(), &folder_st) != 0 || contains(counted_folders_, folder_st) ||
      contains(target_folders_, folder_st) || contains(left_out_, folder_st)) {
    return true;
  }
  Dir dir{::fdopendir(fd.get())};
  if (!dir) return true;
  fd.release();
  ++items;
  counted_folders_.push_back(id_of(folder_st));
  const bool go_on = count_children(dir.get(), path, items, bytes, seen);
  counted_folders_.pop_back();
  return go_on;
}

bool TreeCopier::count_children(DIR* dir, std::string& path, std::uint64_t& items, std::uint64_t& bytes,
                                std::uint64_t& seen) {
  const std::size_t size = path.size();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((++seen & 255) == 0 && meter_.due() && !meter_.show(item_text())) return false;
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN || type == DT_REG) {
      if (::fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = IFTODT(st.st_mode);
    }
    if (type == DT_DIR) {
      path.append("/").append(name);
      const bool go_on = count(path, false, items, bytes, seen);
      path.resize(size);
      if (!go_on) return false;
    } else if (type == DT_LNK) {
      ++items;
    } else if (type == DT_REG) {
      ++items;
      bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return true;
}

}  // namespace

void show_copy_error(DialogPort& dialogs, std::string_view item, int number, std::string_view reason,
                     bool stops) {
  ShellError window;
  window.stops_copy = stops;
  window.item = std::string(item);
  window.number = number;
  window.description = std::string(Error::description_of(number));
  window.text =
      "Cannot copy " + window.item + ": " + std::string(reason.empty() ? window.description : reason) + ".";
  dialogs.shell_error(window);
}

void show_missing_source(DialogPort& dialogs, std::string_view item, int number) {
  ShellError window;
  window.item = std::string(item);
  window.number = number;
  window.description = std::string(Error::description_of(number));
  window.text = "Cannot copy " + window.item + ": " + window.description + ".";
  window.source_missing = true;
  dialogs.shell_error(window);
}

void copy_tree(const fs::path& source, const fs::path& target, std::string_view source_text,
               DialogPort& dialogs, const ShellCopyOptions& options) {
  TreeCopier(dialogs, options, source_text).run(source, target);
}

}  // namespace keldara
