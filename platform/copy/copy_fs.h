#pragma once
// Small POSIX pieces the shell copy is built from: owners of descriptors and folder streams,
// a guard that removes an unfinished file, a guard that opens up a read-only target folder
// while it is filled, the case-insensitive lookup of target names, and what stands at a
// target path. All work on host paths that are already resolved.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/copy/disk_attributes.h"
#include "platform/copy/temp_file.h"

namespace keldara::copying {

// Owner, group and other permissions plus the sticky bit. Set-user and set-group bits are not
// carried: the copy belongs to whoever runs the program, and such a bit would then grant that
// user's rights to anybody who runs the copy.
inline constexpr mode_t kFileModeBits = S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX;
// On folders the set-group bit only makes new entries inherit the folder's group; it is kept.
inline constexpr mode_t kFolderModeBits = kFileModeBits | S_ISGID;

// An open descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and returns the close's own errno (0 when none): some file systems only say there
  // that the data did not fit after all.
  int close_checked();

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The file a copy writes at `name` of `folder` (AT_FDCWD: a path). When nothing is there it
// is made in place; when something is, the copy goes into a locked temporary file beside it
// (temp_file.h) that replaces it once finished, so a failure never leaves a torn or lost file.
// What was not finished is removed when this goes. `folder` must stay open meanwhile.
class TargetFile {
 public:
  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // `found_nothing`: nothing was at the name when the copy looked. 0 or the errno.
  int open(int folder, const std::string& name, bool found_nothing);
  int fd() const { return replacing_ ? temporary_.fd() : out_.get(); }
  // The name written to, the target's own or the temporary one, relative to `folder`.
  const std::string& written() const { return replacing_ ? temporary_.path() : name_; }
  // Closes the file (some file systems only say there that the data did not fit) and puts it
  // in place. 0 or the errno.
  int finish();

 private:
  int folder_ = AT_FDCWD;
  std::string name_;
  bool replacing_ = false;
  bool made_ = false;  // a new file in place, removed unless finished
  Fd out_;
  TemporaryFile temporary_;
};

// Gives an existing folder of the target its owner's rights for as long as the copy fills
// it, and its own mode back afterwards. Read-only is the missing owner write bit here, and on
// Windows a read-only folder still takes new files. Does nothing when the folder has those
// rights already or cannot be changed (it belongs to someone else).
class OpenedUp {
 public:
  OpenedUp(std::string path, mode_t mode);
  ~OpenedUp();
  OpenedUp(const OpenedUp&) = delete;
  OpenedUp& operator=(const OpenedUp&) = delete;

 private:
  std::string path_;
  mode_t mode_;
};

// Entries of one target folder by their folded names, read when a name is first missed, so
// that merging "Report.txt" into a folder holding "REPORT.TXT" replaces that file as Windows
// would, instead of adding a second one.
class CaseIndex {
 public:
  // The name of an entry of `folder` equal to `name` without regard to case, if any. The
  // folder is read on the first call; later calls must name the same folder.
  std::optional<std::string> find(const std::string& folder, const std::string& name);

 private:
  bool read_ = false;
  std::unordered_map<std::string, std::string> names_;
};

// What stands at the target path of an entry before it is copied.
struct Existing {
  enum class Kind { kNothing, kFolder, kOther };
  Kind kind = Kind::kNothing;
  struct stat st {};
  // The errno of looking, when it was neither found nor plainly missing (0 otherwise).
  int error = 0;
};
// Looks without following a link: a link in the target is replaced, never written through.
Existing examine(const std::string& path);
// The same for the entry `name` of the open folder `folder`.
Existing examine_at(int folder, const char* name);

// The folder part of a host path ("/" for entries of the root).
std::string folder_of(const std::string& path);
void strip_closing_separators(std::string& path);

// A full disk fails every later item as well, so it ends the copy.
bool is_disk_full(int error);
// An error a disk gives when it fails as a whole (gone, failing every write, or made read-only
// by the system after it found it damaged), as well as for a single bad file: the copy asks the
// disk which it is (EntryWalk::target_failed).
bool may_be_disk_failure(int error);

// Reasons the copy windows give instead of the error's description where that alone would
// puzzle the user.
inline constexpr char kReasonLoop[] = "Too many levels of symbolic links";
inline constexpr char kReasonSpecial[] = "It is a device, a named pipe or a socket, which are not copied";
inline constexpr char kReasonFolderInWay[] = "A folder of that name is in the way";
inline constexpr char kReasonFileInWay[] = "A file of that name is in the way";
inline constexpr char kReasonDiskFull[] = "Disk full. The copy has been stopped";
inline constexpr char kReasonDiskFailed[] =
    "The disk failed or was removed: it takes no more writes. The copy has been stopped";
inline constexpr char kReasonDiskReadOnly[] =
    "The disk is read-only: unless it was mounted so, the system found it damaged, and it needs checking "
    "(fsck). The copy has been stopped";

// Opens the entries a copy reads without stamping their access times. The flag that does so
// is only allowed on one's own files, so it is dropped for the rest of the copy once refused.
class SourceOpener {
 public:
  // openat(folder, name, flags): AT_FDCWD and a path work as open(path, flags). -1 and errno.
  int open(int folder, const char* name, int flags);

 private:
  int no_access_time_ = O_NOATIME;
};

// The text of the link `name` in `folder` (AT_FDCWD: a path), whatever its length, into `text`.
// 0 or the errno of the read.
int read_link(int folder, const char* name, std::string& text);

// Puts a symbolic link to `points_to` at `name` of `folder` (AT_FDCWD: a path). A file or link
// that is there is replaced by a finished link made beside it under a temporary name and
// renamed over it (replace_with_link, temp_file.h), so the place is never empty and nothing is
// written through a link that was there.
// The link gets the times of `times` where the file system keeps times on links. 0 or the errno
// of the call that failed (EISDIR-like errors of the rename when a folder is there).
int place_link(int folder, const std::string& name, const std::string& points_to, const struct stat& times);

// Gives a copied file, open for writing on device `device`, the permission bits `mode`, the
// stored attributes `dos` and the access and modification times of `times`. The extended
// attribute needs write permission, which the mode may take away, so off FAT it goes first;
// on FAT the attribute byte carries read-only as well and goes after the mode, which the FAT
// driver may refuse to take as given (it knows only the write bits). What the disk would not
// keep of the attributes comes back in the result's `lost`; `error` is a failure of the copy.
AttributeWrite carry_attributes(int fd, dev_t device, const StoredAttributes& dos, mode_t mode,
                                const struct stat& times);

// Removes the tree `name` under `parent_fd` (AT_FDCWD: a path) without following symbolic
// links: links and files are unlinked, folders emptied first. Folders that lack their owner's
// permissions get them back so their entries can go. Goes on past failures; the first one is
// kept in `first_error`. A file or link at `name` is unlinked.
void remove_tree_at(int parent_fd, const char* name, int& first_error);

}  // namespace keldara::copying
