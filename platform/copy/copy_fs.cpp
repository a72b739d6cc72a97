#include "platform/copy/copy_fs.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/copy/durable.h"

namespace keldara::copying {

int Fd::close_checked() {
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

TargetFile::~TargetFile() {
  if (made_) ::unlinkat(folder_, name_.c_str(), 0);
}

int TargetFile::open(int folder, const std::string& name, bool found_nothing) {
  folder_ = folder;
  name_ = name;
  if (found_nothing) {
    out_ = Fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out_) {
      made_ = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  // Something is there, or came meanwhile: a finished copy replaces it.
  replacing_ = true;
  return temporary_.create_beside(folder, name, 0600);
}

int TargetFile::finish() {
  if (!replacing_) {
    const int error = out_.close_checked();
    if (error == 0) made_ = false;
    return error;
  }
  if (const int error = temporary_.close_checked(); error != 0) return error;
  return temporary_.rename_to(name_);
}

OpenedUp::OpenedUp(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode & 07777) {
  if ((mode_ & S_IRWXU) == S_IRWXU || ::chmod(path_.c_str(), mode_ | S_IRWXU) != 0) path_.clear();
}

OpenedUp::~OpenedUp() {
  if (!path_.empty()) ::chmod(path_.c_str(), mode_);
}

std::optional<std::string> CaseIndex::find(const std::string& folder, const std::string& name) {
  if (!read_) {
    read_ = true;
    if (Dir dir{opendir(folder.c_str())}) {
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        names_.try_emplace(fold_case(entry_name), entry_name);
      }
    }
  }
  const auto it = names_.find(fold_case(name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

Existing examine(const std::string& path) {
  return examine_at(AT_FDCWD, path.c_str());
}

Existing examine_at(int folder, const char* name) {
  Existing existing;
  if (::fstatat(folder, name, &existing.st, AT_SYMLINK_NOFOLLOW) == 0) {
    existing.kind = S_ISDIR(existing.st.st_mode) ? Existing::Kind::kFolder : Existing::Kind::kOther;
  } else if (errno != ENOENT) {
    existing.error = errno;
  }
  return existing;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void strip_closing_separators(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool is_disk_full(int error) {
  return error == ENOSPC || error == EDQUOT;
}

bool may_be_disk_failure(int error) {
  return error == EIO || error == EROFS || error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}

int SourceOpener::open(int folder, const char* name, int flags) {
  int fd = ::openat(folder, name, flags | no_access_time_);
  if (fd < 0 && errno == EPERM && no_access_time_ != 0) {
    no_access_time_ = 0;
    fd = ::openat(folder, name, flags);
  }
  return fd;
}

int read_link(int folder, const char* name, std::string& text) {
  text.assign(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folder, name, text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return 0;
    }
    text.resize(text.size() * 2);
  }
}

int place_link(int folder, const std::string& name, const std::string& points_to, const struct stat& times) {
  if (::symlinkat(points_to.c_str(), folder, name.c_str()) != 0) {
    if (errno != EEXIST) return errno;
    if (const int error = replace_with_link(folder, name, points_to); error != 0) return error;
  }
  const struct timespec stamps[2] = {times.st_atim, times.st_mtim};
  // A file system that keeps no times on links is no reason to fail the copy.
  ::utimensat(folder, name.c_str(), stamps, AT_SYMLINK_NOFOLLOW);
  return 0;
}

AttributeWrite carry_attributes(int fd, dev_t device, const StoredAttributes& dos, mode_t mode,
                                const struct stat& times) {
  AttributeWrite result;
  const bool fat = is_fat(fd, device);
  if (!fat) {
    result = write_stored_attributes(fd, device, dos, false);
    if (result.error != 0) return result;
  }
  // The FAT driver keeps no other bits than write and, by its mount options, execute: it
  // refuses a mode it cannot show, which the attribute byte below settles.
  if (::fchmod(fd, mode) != 0 && !fat) {
    result.error = errno;
    return result;
  }
  const struct timespec stamps[2] = {times.st_atim, times.st_mtim};
  if (fat) {
    // The times go first: on a disk mounted with sys_immutable the system bit makes the file
    // immutable at once, and then no time can be set. The byte leaves the times as they are.
    const int timed = ::futimens(fd, stamps) == 0 ? 0 : errno;
    result = write_stored_attributes(fd, device, dos, (mode & S_IWUSR) == 0);
    if (timed != 0) result.error = timed;
    return result;
  }
  if (::futimens(fd, stamps) != 0) result.error = errno;
  return result;
}

namespace {

// remove_tree_at below the folder `parent_fd`, whose entries that go are held in `parent_held`
// until that folder is synced (durable.h).
void remove_tree_in(int parent_fd, const char* name, HeldUntilSynced& parent_held, int& first_error) {
  const auto note = [&](int err) {
    if (first_error == 0) first_error = err;
  };
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    struct stat st;
    if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      ::fchmodat(parent_fd, name, (st.st_mode & 07777) | S_IRWXU, 0);
      fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    parent_held.hold(name);
    if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) note(errno);
    return;
  }
  if (fd < 0) {
    if (errno != ENOENT) note(errno);
    return;
  }
  Fd folder(fd);
  struct stat st;
  if (::fstat(folder.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(folder.get(), (st.st_mode & 07777) | S_IRWXU);
  }

  // Read all names first: removing entries while a listing is open may skip some.
  std::vector<std::string> names;
  {
    const int listing_fd = ::dup(folder.get());
    DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
    if (listing == nullptr) {
      if (listing_fd >= 0) ::close(listing_fd);
      note(errno);
      return;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    ::closedir(listing);
  }
  {
    HeldUntilSynced held(folder.get());
    for (const auto& entry : names) {
      struct stat est;
      if (::fstatat(folder.get(), entry.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) note(errno);
        continue;
      }
      if (S_ISDIR(est.st_mode)) {
        remove_tree_in(folder.get(), entry.c_str(), held, first_error);
        continue;
      }
      held.hold(entry);
      if (::unlinkat(folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT) note(errno);
    }
    if (const int error = held.release(); error != 0) note(error);
  }
  // The emptied folder's own clusters are held with it until its parent is synced.
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) note(errno);
  parent_held.hold(std::move(folder));
}

}  // namespace

void remove_tree_at(int parent_fd, const char* name, int& first_error) {
  // Entries are held against an open folder, so a path is split into its folder and its name.
  Fd parent;
  std::string path = name;
  if (parent_fd == AT_FDCWD) {
    strip_closing_separators(path);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      parent = Fd(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!parent) {
        if (errno != ENOENT && first_error == 0) first_error = errno;
        return;
      }
      parent_fd = parent.get();
      path = path.substr(slash + 1);
    }
  }
  HeldUntilSynced held(parent_fd);
  remove_tree_in(parent_fd, path.c_str(), held, first_error);
  if (const int error = held.release(); error != 0 && first_error == 0) first_error = error;
}

}  // namespace keldara::copying
