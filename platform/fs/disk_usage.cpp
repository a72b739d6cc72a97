#include "platform/fs/disk_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/copy/copy_fs.h"

namespace keldara {
namespace {

void add_entry(const struct stat& st, TreeSize& size) {
  ++size.items;
  size.allocated += static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (S_ISREG(st.st_mode)) size.bytes += static_cast<std::uint64_t>(st.st_size);
}

// What a count compares with: the old copy of the tree, when it counts what a copy bringing
// that copy in line would copy.
struct OldCopy {
  const SavedCopyEvidence* evidence = nullptr;
  // The record of the old copy's set, when the estimate may take its word (see vouched).
  const SavedCopyRecord* record = nullptr;
  // Where the old copies found current are noted for the copy, if anywhere.
  SeenCopies* seen = nullptr;
  ChangeTimeTrust trust;
};

// Whether the record of the old copy's set vouches for the old copy of the file `st` at the
// host path `saved` (the folder's path `saved_folder` and `name`), so that it is current
// without a look at it: the source is unchanged since the run that made the record, which gave
// the copy the source's size and time. A later run that did not finish may have touched any
// copy, so then every one is looked at. The copy itself still looks (saved_copy.h); only the
// estimate takes the record's word, which someone who changed the set since would make short.
bool vouched(const struct stat& st, int folder, const char* name, const std::string& saved_folder,
             OldCopy& old) {
  if (old.record == nullptr || old.evidence->unfinished || !S_ISREG(st.st_mode)) return false;
  if (!UnchangedSinceRecordedRun(nanoseconds_of(st.st_ctim), *old.evidence)) return false;
  if (!old.trust.trusts(st.st_dev, folder, name)) return false;
  return old.record->recorded(saved_folder + '/' + name, st.st_size, nanoseconds_of(st.st_mtim)).has_value();
}

// Whether the old copy `saved` of the file `st` is current (saved_copy.h); `trusted`: the
// change times of the file's disk are.
bool current(const struct stat& st, const struct stat& saved, bool trusted, const OldCopy& old) {
  return S_ISREG(st.st_mode) && trusted && SavedCopyIsCurrent(st, saved, *old.evidence);
}

// Adds what copying the entry `st` over its old copy `saved` adds (disk_usage.h); `is_current`:
// the old copy of a file is current.
void add_against(const struct stat& st, const struct stat& saved, bool is_current, TreeSize& size) {
  // A folder or link that is there costs nothing new, nor does a current file.
  if (!S_ISREG(st.st_mode) || is_current) return;
  if (!S_ISREG(saved.st_mode)) {
    add_entry(st, size);
    return;
  }
  const auto takes =
      std::max(static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_blocks) * 512);
  const auto took = static_cast<std::uint64_t>(saved.st_blocks) * 512;
  ++size.items;
  if (takes > took) {
    size.bytes += takes - took;
    size.allocated += takes - took;
  }
  size.largest_replaced = std::max(size.largest_replaced, takes);
}

// Adds what the folder open at `fd` holds; takes ownership of `fd`, and of `saved_fd`, the old
// copy of that folder (-1 when there is none, or nothing is compared), whose host path is
// `saved_path`.
void add_folder(int fd, int saved_fd, std::string& saved_path, OldCopy& old, TreeSize& size) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    if (saved_fd >= 0) ::close(saved_fd);
    return;
  }
  // The two folders themselves, by which the copy finds what is noted of their files.
  struct stat folder_st {};
  struct stat saved_folder_st {};
  const bool noting = saved_fd >= 0 && old.seen != nullptr && ::fstat(::dirfd(dir), &folder_st) == 0 &&
                      ::fstat(saved_fd, &saved_folder_st) == 0;
  SeenCopies::Folder* notes = nullptr;  // looked up at the folder's first current file
  // Names first: the subfolders are walked with the listing closed, so a deep tree holds one
  // open folder per level at most.
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) folders.emplace_back(name);
    // The record's word serves where nothing is noted: noting takes the look at the old copy.
    const bool note_file = noting && !old.seen->full();
    if (saved_fd >= 0 && !note_file && vouched(st, ::dirfd(dir), entry->d_name, saved_path, old)) continue;
    struct stat saved;
    if (saved_fd >= 0 && ::fstatat(saved_fd, entry->d_name, &saved, AT_SYMLINK_NOFOLLOW) == 0) {
      const bool is_current =
          current(st, saved, old.trust.trusts(st.st_dev, ::dirfd(dir), entry->d_name), old);
      add_against(st, saved, is_current, size);
      if (note_file && is_current) {
        if (notes == nullptr) notes = &old.seen->notes(folder_st, saved_folder_st);
        old.seen->add(*notes, entry->d_name, st, saved);
      }
    } else {
      add_entry(st, size);
    }
  }
  for (const std::string& name : folders) {
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved_child =
        saved_fd >= 0 ? ::openat(saved_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                      : -1;
    if (child >= 0) {
      const std::size_t length = saved_path.size();
      if (saved_child >= 0) saved_path.append(1, '/').append(name);
      add_folder(child, saved_child, saved_path, old, size);
      saved_path.resize(length);
    } else if (saved_child >= 0) {
      ::close(saved_child);
    }
  }
  ::closedir(dir);
  if (saved_fd >= 0) ::close(saved_fd);
}

Error missing(const std::filesystem::path& path) {
  struct stat st;
  const bool folder_there = ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return folder_there ? Error::file_not_found() : Error::path_not_found();
}

// Counts `path`, compared with its old copy `saved` when one is given.
Result<TreeSize> count(const std::filesystem::path& path, const std::filesystem::path* saved, OldCopy& old) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return missing(path);
    return Error::from_errno(errno);
  }
  TreeSize size;
  struct stat saved_st;
  const bool saved_there = saved != nullptr && ::lstat(saved->c_str(), &saved_st) == 0;
  if (!S_ISDIR(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) return size;
    if (saved_there) {
      add_against(st, saved_st,
                  current(st, saved_st, old.trust.trusts(st.st_dev, AT_FDCWD, path.c_str()), old), size);
    } else {
      add_entry(st, size);
    }
    return size;
  }
  const bool saved_folder = saved_there && S_ISDIR(saved_st.st_mode);
  if (!saved_folder) add_entry(st, size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  const int saved_fd =
      saved_folder ? ::open(saved->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  std::string saved_path = saved_folder ? saved->string() : std::string();
  copying::strip_closing_separators(saved_path);
  add_folder(fd, saved_fd, saved_path, old, size);
  return size;
}

}  // namespace

Result<TreeSize> tree_size_of(const std::filesystem::path& path) {
  OldCopy none;
  return count(path, nullptr, none);
}

Result<TreeSize> size_to_bring_in_line_of(const std::filesystem::path& path,
                                          const std::filesystem::path& saved,
                                          const SavedCopyEvidence& evidence, const SavedCopyRecord* record) {
  OldCopy old;
  old.evidence = &evidence;
  old.record = record;
  old.seen = evidence.seen.get();
  return count(path, &saved, old);
}

Result<DiskSpace> disk_space_of(const std::filesystem::path& folder) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Error::path_not_found();
    return Error::from_errno(errno);
  }
  return DiskSpace{static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize)};
}

}  // namespace keldara
