#include "platform/copy/durable.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace keldara {
namespace {

using copying::Fd;

// Not in every kernel's headers.
constexpr long kExfatMagic = 0x2011BAB0;

// How many entries a folder holds open at most before it syncs and lets them go: well within
// the descriptors a process may open, with a folder held per level of a deep tree.
constexpr std::size_t kMostHeld = 128;

std::string folder_part(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// Opens an entry to hold or sync it without following a link and without waiting on a named
// pipe; -1 for a link or anything that cannot be opened.
int open_entry(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool writes_without_order(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == kExfatMagic;
}

int sync_folder_of(int folder, const std::string& name) {
  const Fd parent(::openat(folder, folder_part(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return errno;
  return ::fsync(parent.get()) == 0 ? 0 : errno;
}

int rename_durably(int from_folder, const std::string& from, int to_folder, const std::string& to,
                   unsigned flags) {
  // Opened before the rename, so that its entry is synced the moment after: on FAT the new
  // entry names no cluster until then.
  const Fd entry(open_entry(from_folder, from));
  const int renamed = flags == 0 ? ::renameat(from_folder, from.c_str(), to_folder, to.c_str())
                                 : ::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), flags);
  if (renamed != 0) return errno;
  int error = 0;
  if (entry && ::fsync(entry.get()) != 0) error = errno;
  if (const int synced = sync_folder_of(to_folder, to); error == 0) error = synced;
  if (from_folder != to_folder || folder_part(from) != folder_part(to)) {
    if (const int synced = sync_folder_of(from_folder, from); error == 0) error = synced;
  }
  return error;
}

int unlink_durably(int folder, const std::string& name) {
  const Fd parent(::openat(folder, folder_part(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return errno;
  const auto slash = name.rfind('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  HeldUntilSynced held(parent.get());
  held.hold(leaf);
  if (::unlinkat(parent.get(), leaf.c_str(), 0) != 0) return errno;
  if (held.holds()) return held.release();
  return ::fsync(parent.get()) == 0 ? 0 : errno;
}

int make_folder_durably(int folder, const std::string& name, mode_t mode) {
  if (::mkdirat(folder, name.c_str(), mode) != 0) return errno;
  const Fd made(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made && writes_without_order(made.get())) static_cast<void>(sync_folder_of(folder, name));
  return 0;
}

HeldUntilSynced::HeldUntilSynced(int folder) : folder_(folder), needed_(writes_without_order(folder)) {}

void HeldUntilSynced::hold(const std::string& name) {
  if (!needed_) return;
  Fd entry(open_entry(folder_, name));
  if (!entry && (errno == EMFILE || errno == ENFILE)) {
    // Out of descriptors: what is held goes now, and this one is held in their place.
    release();
    entry = Fd(open_entry(folder_, name));
  }
  if (entry) hold(std::move(entry));
}

void HeldUntilSynced::hold(Fd fd) {
  if (!needed_) return;
  held_.push_back(std::move(fd));
  if (held_.size() >= kMostHeld) release();
}

int HeldUntilSynced::release() {
  if (held_.empty()) return 0;
  const int error = ::fsync(folder_) == 0 ? 0 : errno;
  held_.clear();
  return error;
}

int sync_file_system(int fd) {
  return ::syncfs(fd) == 0 ? 0 : errno;
}

}  // namespace keldara
