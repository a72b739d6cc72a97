#include "platform/copy/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/copy/copy_fs.h"

namespace keldara {
namespace {

using copying::Dir;
using copying::Fd;

constexpr std::string_view kNameStart = ".keldara-";
constexpr std::string_view kNameEnd = ".tmp";
// The name of the link inside a temporary folder (see replace_with_link).
constexpr char kLinkName[] = "link";

// A name no other writer picks: the process, a counter and the clock, in the form that
// is_temporary_name accepts.
std::string next_name() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char name[64];
  std::snprintf(name, sizeof name, ".keldara-%d-%u-%llx.tmp", static_cast<int>(::getpid()), ++counter,
                static_cast<unsigned long long>(now) & 0xffffffffULL);
  return name;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

// Takes the writer's lock, waiting for a sweep that holds it for the moment of a look. On a
// file system without flock the entry stays unlocked, and a sweep cannot lock it either.
void lock_for_writing(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Whether `path` still names the open `fd`: a sweep that came between the making of a new
// entry and its lock may have removed it.
bool still_named(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Removes the entry `name` of the open folder `folder_fd` when no writer holds it: the lock is
// taken without waiting and kept while the entry goes, and the name must still be the entry
// that was locked.
bool remove_if_abandoned(int folder_fd, const char* name) {
  // O_NONBLOCK: an entry of that name that is a pipe must not make the sweep wait; it is not
  // ours and is left alone below.
  Fd fd(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return false;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !(S_ISREG(held.st_mode) || S_ISDIR(held.st_mode))) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  struct stat named {};
  if (::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    return false;
  }
  if (S_ISDIR(held.st_mode)) {
    // A link's folder holds at most the link itself; anything else keeps the folder.
    struct stat link {};
    if (::fstatat(fd.get(), kLinkName, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      ::unlinkat(fd.get(), kLinkName, 0);
    }
    return ::unlinkat(folder_fd, name, AT_REMOVEDIR) == 0;
  }
  return ::unlinkat(folder_fd, name, 0) == 0;
}

// A folder as the sweep remembers it. The path goes with device and inode, since a folder
// removed while the process runs may hand its inode to a new one elsewhere, which must still
// be looked into; a hash of it is enough, as a clash costs one missed sweep and no more.
struct SweptFolder {
  dev_t device;
  ino_t inode;
  std::size_t path_hash;
  bool operator==(const SweptFolder&) const = default;
};

struct SweptFolderHash {
  std::size_t operator()(const SweptFolder& folder) const {
    return folder.path_hash ^ (static_cast<std::size_t>(folder.inode) * 1000003U) ^
           static_cast<std::size_t>(folder.device);
  }
};

}  // namespace

bool is_temporary_name(std::string_view name) {
  if (name.size() <= kNameStart.size() + kNameEnd.size()) return false;
  if (!name.starts_with(kNameStart) || !name.ends_with(kNameEnd)) return false;
  const std::string_view middle =
      name.substr(kNameStart.size(), name.size() - kNameStart.size() - kNameEnd.size());
  for (const char c : middle) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

TemporaryFile::~TemporaryFile() {
  release();
}

void TemporaryFile::release() {
  // Removed while still locked, so that no sweep is half-way through it.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  fd_ = -1;
  lock_fd_ = -1;
}

int TemporaryFile::create(const std::string& folder, mode_t mode, const BeforeLock& before_lock) {
  release();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = in_folder(folder, next_name());
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (before_lock) before_lock(path);
    lock_for_writing(fd.get());
    if (!still_named(fd.get(), path)) continue;
    const int lock_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      const int error = errno;
      ::unlink(path.c_str());
      return error;
    }
    path_ = path;
    fd_ = fd.release();
    lock_fd_ = lock_fd;
    return 0;
  }
  return EEXIST;
}

int TemporaryFile::close_checked() {
  if (fd_ < 0) return 0;
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

int TemporaryFile::rename_to(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
  path_.clear();
  release();
  return 0;
}

int replace_with_link(const std::string& folder, const std::string& points_to, const std::string& target,
                      const BeforeLock& before_lock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = in_folder(folder, next_name());
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      const int error = errno;
      ::rmdir(path.c_str());
      return error;
    }
    if (before_lock) before_lock(path);
    lock_for_writing(fd.get());
    if (!still_named(fd.get(), path)) continue;
    int error = ::symlinkat(points_to.c_str(), fd.get(), kLinkName) == 0 ? 0 : errno;
    if (error == 0 && ::renameat(fd.get(), kLinkName, AT_FDCWD, target.c_str()) != 0) {
      error = errno;
      ::unlinkat(fd.get(), kLinkName, 0);
    }
    ::rmdir(path.c_str());
    return error;
  }
  return EEXIST;
}

int sweep_leftovers(const std::string& folder) {
  Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return 0;
  // The names first: removing entries while the listing is open may skip some.
  std::vector<std::string> names;
  {
    const int listing_fd = ::fcntl(folder_fd.get(), F_DUPFD_CLOEXEC, 0);
    Dir listing{listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr};
    if (!listing) {
      if (listing_fd >= 0) ::close(listing_fd);
      return 0;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      if (is_temporary_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
  }
  int removed = 0;
  for (const std::string& name : names) {
    if (remove_if_abandoned(folder_fd.get(), name.c_str())) ++removed;
  }
  return removed;
}

void sweep_leftovers_once(const std::string& folder, dev_t device, ino_t inode) {
  static std::mutex mutex;
  static std::unordered_set<SweptFolder, SweptFolderHash> swept;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(SweptFolder{device, inode, std::hash<std::string>()(folder)}).second) return;
  }
  sweep_leftovers(folder);
}

}  // namespace keldara
