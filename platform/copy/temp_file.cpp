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
#include "platform/copy/disk_attributes.h"
#include "platform/copy/durable.h"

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

// The folder part of `name` ("" or ending in "/"), where its temporary entry goes.
std::string folder_part(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Takes the writer's lock, waiting for a sweep that holds it for the moment of a look. On a
// file system without flock the entry stays unlocked, and a sweep cannot lock it either.
void lock_for_writing(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Whether `name` of `folder` still names the open `fd`: a sweep that came between the making
// of a new entry and its lock may have removed it.
bool still_named(int fd, int folder, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
    if (::unlinkat(folder_fd, name, AT_REMOVEDIR) != 0) return false;
  } else if (::unlinkat(folder_fd, name, 0) != 0) {
    return false;
  }
  // Still held open: on FAT its clusters are freed only once the folder without it is on the
  // disk (durable.h).
  if (writes_without_order(folder_fd)) ::fsync(folder_fd);
  return true;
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
  if (!path_.empty()) ::unlinkat(folder_, path_.c_str(), 0);
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  fd_ = -1;
  lock_fd_ = -1;
}

int TemporaryFile::create_in(const std::string& folder_path, mode_t mode, const BeforeLock& before_lock) {
  const bool slash = !folder_path.empty() && folder_path.back() == '/';
  return create_beside(AT_FDCWD, folder_path + (slash ? "" : "/") + "x", mode, before_lock);
}

int TemporaryFile::create_beside(int folder, const std::string& name, mode_t mode,
                                 const BeforeLock& before_lock) {
  release();
  const std::string beside = folder_part(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = beside + next_name();
    Fd fd(::openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (before_lock) before_lock(path);
    lock_for_writing(fd.get());
    // A dot in front of the name hides nothing from Windows on a FAT disk; the attribute does.
    hide_on_fat(fd.get());
    if (!still_named(fd.get(), folder, path)) continue;
    const int lock_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      const int error = errno;
      ::unlinkat(folder, path.c_str(), 0);
      return error;
    }
    folder_ = folder;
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

int TemporaryFile::rename_to(const std::string& name) {
  // On FAT the file replaced is held open until the renamed one's entry names its own clusters
  // on the disk, and the temporary entry is gone from it first, so that no entry there ever
  // names clusters that are free or another entry's (durable.h).
  const bool ordered = writes_without_order(lock_fd_);
  Fd replaced(ordered ? ::openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  int renamed = ::renameat(folder_, path_.c_str(), folder_, name.c_str()) == 0 ? 0 : errno;
  if (renamed == EPERM && take_off_fat_system_bit(lock_fd_)) {
    // A system file on a disk mounted with sys_immutable: immutable, so renamed without the bit.
    renamed = ::renameat(folder_, path_.c_str(), folder_, name.c_str()) == 0 ? 0 : errno;
    put_back_fat_system_bit(lock_fd_);
  }
  if (renamed != 0) return renamed;
  path_.clear();
  int error = 0;
  if (ordered) {
    error = sync_folder_of(folder_, name);
    if (error == 0 && ::fsync(lock_fd_) != 0) error = errno;
  }
  release();
  return error;
}

int replace_with_link(int folder, const std::string& name, const std::string& points_to,
                      const BeforeLock& before_lock) {
  const std::string beside = folder_part(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = beside + next_name();
    if (::mkdirat(folder, path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    Fd fd(::openat(folder, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      const int error = errno;
      ::unlinkat(folder, path.c_str(), AT_REMOVEDIR);
      return error;
    }
    if (before_lock) before_lock(path);
    lock_for_writing(fd.get());
    // A dot in front of the name hides nothing from Windows on a FAT disk; the attribute does.
    hide_on_fat(fd.get());
    if (!still_named(fd.get(), folder, path)) continue;
    int error = ::symlinkat(points_to.c_str(), fd.get(), kLinkName) == 0 ? 0 : errno;
    if (error == 0 && ::renameat(fd.get(), kLinkName, folder, name.c_str()) != 0) {
      error = errno;
      ::unlinkat(fd.get(), kLinkName, 0);
    }
    ::unlinkat(folder, path.c_str(), AT_REMOVEDIR);
    return error;
  }
  return EEXIST;
}

int sweep_leftovers(int folder) {
  // The names first: removing entries while the listing is open may skip some.
  std::vector<std::string> names;
  {
    // Opened anew rather than duplicated: a duplicate would share, and move, the reading
    // position of the caller's descriptor.
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (remove_if_abandoned(folder, name.c_str())) ++removed;
  }
  return removed;
}

int sweep_leftovers(const std::string& folder_path) {
  Fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder ? sweep_leftovers(folder.get()) : 0;
}

namespace {

// Whether the folder is new to this process's sweep; remembers it.
bool first_sweep_of(const std::string& folder_path, dev_t device, ino_t inode) {
  static std::mutex mutex;
  static std::unordered_set<SweptFolder, SweptFolderHash> swept;
  const std::lock_guard<std::mutex> lock(mutex);
  return swept.insert(SweptFolder{device, inode, std::hash<std::string>()(folder_path)}).second;
}

}  // namespace

void sweep_leftovers_once(const std::string& folder_path, dev_t device, ino_t inode) {
  if (first_sweep_of(folder_path, device, inode)) sweep_leftovers(folder_path);
}

void sweep_leftovers_once(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return;
  // Without /proc the path stays empty, and the folder is known by device and inode alone.
  std::string path(4096, '\0');
  const std::string fd_link = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t n = ::readlink(fd_link.c_str(), path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (first_sweep_of(path, st.st_dev, st.st_ino)) sweep_leftovers(folder);
}

}  // namespace keldara
