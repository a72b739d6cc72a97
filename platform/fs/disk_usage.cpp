#include "platform/fs/disk_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace keldara {
namespace {

void add_entry(const struct stat& st, TreeSize& size) {
  ++size.items;
  size.allocated += static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (S_ISREG(st.st_mode)) size.bytes += static_cast<std::uint64_t>(st.st_size);
}

// Adds what the folder open at `fd` holds; takes ownership of `fd`.
void add_folder(int fd, TreeSize& size) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Names first: the subfolders are walked with the listing closed, so a deep tree holds one
  // open folder per level at most.
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      add_entry(st, size);
      folders.emplace_back(name);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      add_entry(st, size);
    }
  }
  for (const std::string& name : folders) {
    const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) add_folder(child, size);
  }
  ::closedir(dir);
}

Error missing(const std::filesystem::path& path) {
  struct stat st;
  const bool folder_there = ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return folder_there ? Error::file_not_found() : Error::path_not_found();
}

}  // namespace

Result<TreeSize> tree_size_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return missing(path);
    return Error::from_errno(errno);
  }
  TreeSize size;
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISREG(st.st_mode)) add_entry(st, size);
    return size;
  }
  add_entry(st, size);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  add_folder(fd, size);
  return size;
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
