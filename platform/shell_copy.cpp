#include "platform/shell_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/copy_progress.h"
#include "platform/dialog_port.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/text.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr char kDosAttributeName[] = "user.DOSATTRIB";

// Owner, group and other permissions plus the sticky bit. Set-user and set-group bits are not
// carried: the copy belongs to whoever runs the program, and such a bit would then grant that
// user's rights to anybody who runs the copy.
constexpr mode_t kFileModeBits = S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX;
// On folders the set-group bit only makes new entries inherit the folder's group; it is kept.
constexpr mode_t kFolderModeBits = kFileModeBits | S_ISGID;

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
  // Closes and reports the close's own error, which some file systems use to say the data
  // did not fit after all.
  int close_checked() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A file or link this copy is writing; removed unless the copy of it completed.
class Unfinished {
 public:
  explicit Unfinished(std::string path) : path_(std::move(path)) {}
  ~Unfinished() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Gives an existing folder of the target its owner's rights for as long as the copy fills
// it, and its own mode back afterwards. Read-only is the missing owner write bit here, and on
// Windows a read-only folder still takes new files.
class OpenedUp {
 public:
  OpenedUp(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode & 07777) {
    if ((mode_ & S_IRWXU) == S_IRWXU || ::chmod(path_.c_str(), mode_ | S_IRWXU) != 0) path_.clear();
  }
  ~OpenedUp() {
    if (!path_.empty()) ::chmod(path_.c_str(), mode_);
  }
  OpenedUp(const OpenedUp&) = delete;
  OpenedUp& operator=(const OpenedUp&) = delete;

 private:
  std::string path_;
  mode_t mode_;
};

// The folder part of a host path ("/" for entries of the root).
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void strip_closing_separators(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The user.DOSATTRIB value of an open file or folder; empty when it has none or the file
// system keeps no such attributes.
std::string read_dos_attributes(int fd) {
  std::string value(64, '\0');
  for (;;) {
    const ssize_t n = fgetxattr(fd, kDosAttributeName, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return value;
    }
    if (errno != ERANGE) return {};
    const ssize_t needed = fgetxattr(fd, kDosAttributeName, nullptr, 0);
    if (needed <= 0) return {};
    value.assign(static_cast<std::size_t>(needed), '\0');
  }
}

// Whether a failure to store user.DOSATTRIB only says the target file system has no place for
// it (a FAT stick, say); the data is then copied without the hidden and system bits.
bool xattrs_unsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// Entries of one target folder by their folded names, read when a name is first missed, so
// that merging "Report.txt" into a folder holding "REPORT.TXT" replaces that file as Windows
// would, instead of adding a second one.
class CaseIndex {
 public:
  // The name of an entry of `folder` equal to `name` without regard to case, if any.
  std::optional<std::string> find(const std::string& folder, const std::string& name) {
    if (!read_) {
      read_ = true;
      if (Dir dir{opendir(folder.c_str())}) {
        while (dirent* entry = readdir(dir.get())) {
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

 private:
  bool read_ = false;
  std::unordered_map<std::string, std::string> names_;
};

// What stands at the target path of an entry before it is copied.
struct Existing {
  enum class Kind { kNothing, kFolder, kOther };
  Kind kind = Kind::kNothing;
  struct stat st {};
};

Existing examine(const std::string& path) {
  Existing existing;
  if (::lstat(path.c_str(), &existing.st) == 0) {
    existing.kind = S_ISDIR(existing.st.st_mode) ? Existing::Kind::kFolder : Existing::Kind::kOther;
  }
  // Any failure other than a missing entry shows when the entry is made there.
  return existing;
}

// Whether going on after the error makes sense: a full disk fails every later item as well.
bool is_disk_full(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// Reasons shown instead of the error's description where that alone would puzzle the user.
constexpr char kReasonLoop[] = "Too many levels of symbolic links";
constexpr char kReasonSpecial[] = "It is a device, a named pipe or a socket, which are not copied";
constexpr char kReasonFolderInWay[] = "A folder of that name is in the way";
constexpr char kReasonFileInWay[] = "A file of that name is in the way";
constexpr char kReasonIntoItself[] = "The target folder is the source folder or lies inside it";
constexpr char kReasonSameFile[] = "The source and the target are the same file";
constexpr char kReasonDiskFull[] = "Disk full. The copy has been stopped";
constexpr char kReasonWholeDrive[] = "A whole drive cannot be copied as one item";

void show_error(DialogPort& dialogs, std::string_view item, int number, std::string_view reason = {}) {
  ShellError window;
  window.item = std::string(item);
  window.number = number;
  window.description = std::string(Error::description_of(number));
  window.text =
      "Cannot copy " + window.item + ": " + std::string(reason.empty() ? window.description : reason) + ".";
  dialogs.shell_error(window);
}

// Copies one source entry and, for a folder, everything in it. The copier keeps the host paths
// of the entry in work (src_, dst_) as strings that grow by a name on the way down and shrink
// on the way up, so a tree of any size costs a few buffers, one open folder per level and the
// names of merged target folders.
class TreeCopier {
 public:
  TreeCopier(DialogPort& dialogs, const ShellCopyOptions& options, std::string_view source_text)
      : dialogs_(dialogs),
        options_(options),
        source_text_(source_text),
        mover_(options.data_ways),
        meter_(dialogs, options.progress_title, options.progress_delay, options.progress_interval) {
    while (!source_text_.empty() && (source_text_.back() == '\\' || source_text_.back() == '/')) {
      source_text_.pop_back();
    }
  }

  void run(const fs::path& source, const fs::path& target);

 private:
  enum class Flow { kGoOn, kStop };

  Flow copy_file(bool follow, const Existing& existing, dev_t dest_device);
  Flow copy_folder(bool follow, const Existing& existing, dev_t dest_device);
  Flow copy_link(const Existing& existing);
  Flow copy_children(DIR* dir, bool made, dev_t dest_device);
  Flow target_failed(int error);
  int make_folders(const std::string& folder, std::vector<std::unique_ptr<OpenedUp>>& opened);
  bool inside_source(const struct stat& source_st) const;

  bool checkpoint();
  bool count_totals();
  bool count(std::string& path, bool follow, std::uint64_t& items, std::uint64_t& bytes, std::uint64_t& seen);

  int open_source(const std::string& path, int flags);

  std::string item_text() const;
  void report(int number, std::string_view reason = {}) { show_error(dialogs_, item_text(), number, reason); }
  void report_errno(int error) {
    report(Error::number_for_errno(error),
           error == ELOOP ? std::string_view(kReasonLoop) : std::string_view());
  }

  DialogPort& dialogs_;
  const ShellCopyOptions& options_;
  std::string source_text_;
  std::string source_root_;  // host path of the source as given (links not resolved)
  std::string src_;          // host path of the source entry in work
  std::string dst_;          // host path its copy gets
  std::vector<std::pair<dev_t, ino_t>> open_folders_;
  DataMover mover_;
  CopyProgressMeter meter_;
  bool totals_counted_ = false;
  // Reading would otherwise stamp the source's access times; the flag is only allowed on
  // one's own files, so it is dropped for the rest of the copy once refused.
  int no_access_time_ = O_NOATIME;
};

int TreeCopier::open_source(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | no_access_time_);
  if (fd < 0 && errno == EPERM && no_access_time_ != 0) {
    no_access_time_ = 0;
    fd = ::open(path.c_str(), flags);
  }
  return fd;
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
    report_errno(errno);
    return;
  }
  if (!S_ISREG(source_st.st_mode) && !S_ISDIR(source_st.st_mode)) {
    report(error_number::kPathFileAccess, kReasonSpecial);
    return;
  }

  std::string target_path = target.string();
  strip_closing_separators(target_path);
  Existing existing;
  bool target_missing = false;
  struct stat target_st {};
  if (::stat(target_path.c_str(), &target_st) == 0 && S_ISDIR(target_st.st_mode)) {
    // Into the folder, under the source's own name, or the name an entry there has already.
    dst_ = target_path + (target_path == "/" ? "" : "/") + name;
    existing = examine(dst_);
    if (existing.kind == Existing::Kind::kNothing) {
      if (auto same = CaseIndex().find(target_path, name)) {
        dst_ = target_path + (target_path == "/" ? "" : "/") + *same;
        existing = examine(dst_);
      }
    }
  } else {
    dst_ = target_path;
    existing = examine(dst_);
    if (existing.kind == Existing::Kind::kNothing) {
      struct stat probe {};
      if (::lstat(dst_.c_str(), &probe) != 0 && errno != ENOENT) {
        report_errno(errno);
        return;
      }
      target_missing = true;
    }
  }

  if (S_ISDIR(source_st.st_mode) && inside_source(source_st)) {
    report(error_number::kPathFileAccess, kReasonIntoItself);
    return;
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
      meter_.finish();
      return;
    }
  }
  struct stat parent_st {};
  if (::stat(parent.c_str(), &parent_st) != 0) {
    target_failed(errno);
    return;
  }
  opened.push_back(std::make_unique<OpenedUp>(parent, parent_st.st_mode));

  if (S_ISDIR(source_st.st_mode)) {
    copy_folder(true, existing, parent_st.st_dev);
  } else {
    copy_file(true, existing, parent_st.st_dev);
  }
  meter_.finish();
}

// Whether the copy of the source folder would land in the folder itself or below it, judged
// on the real paths, so links on either side cannot hide it.
bool TreeCopier::inside_source(const struct stat& source_st) const {
  std::error_code ec;
  const fs::path real_source = fs::canonical(src_, ec);
  if (ec) return false;
  const fs::path real_target = fs::weakly_canonical(dst_, ec);
  if (ec) return false;
  struct stat target_st {};
  if (::stat(dst_.c_str(), &target_st) == 0 && target_st.st_dev == source_st.st_dev &&
      target_st.st_ino == source_st.st_ino) {
    return true;
  }
  const std::string s = real_source.string();
  const std::string t = real_target.string();
  if (s == "/") return true;
  return t == s || (t.size() > s.size() && t.compare(0, s.size(), s) == 0 && t[s.size()] == '/');
}

int TreeCopier::make_folders(const std::string& folder, std::vector<std::unique_ptr<OpenedUp>>& opened) {
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  int error = errno;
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
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  return errno;
}

TreeCopier::Flow TreeCopier::target_failed(int error) {
  // Cancel was the user's own choice and needs no window.
  if (error == ECANCELED) return Flow::kStop;
  if (is_disk_full(error)) {
    report(error_number::kDiskFull, kReasonDiskFull);
    return Flow::kStop;
  }
  report_errno(error);
  return Flow::kGoOn;
}

TreeCopier::Flow TreeCopier::copy_file(bool follow, const Existing& existing, dev_t dest_device) {
  if (!checkpoint()) return Flow::kStop;
  // O_NONBLOCK: should a pipe or device have taken the file's place since the folder was
  // read, opening it must not wait for a writer; fstat then turns it away.
  Fd in(open_source(src_, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
  if (!in) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  if (!S_ISREG(st.st_mode)) {
    report(error_number::kPathFileAccess, kReasonSpecial);
    return Flow::kGoOn;
  }
  if (existing.kind == Existing::Kind::kFolder) {
    report(error_number::kPathFileAccess, kReasonFolderInWay);
    return Flow::kGoOn;
  }

  // A new file is written in place; an existing one is replaced by a finished copy, so a
  // failure never leaves a torn or lost file.
  Fd out;
  std::string written = dst_;
  if (existing.kind == Existing::Kind::kNothing) {
    out = Fd(::open(dst_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) return target_failed(errno);
  }
  const bool replacing = !out;
  if (replacing) {
    written = folder_of(dst_) + "/.keldara-XXXXXX";
    out = Fd(::mkostemp(written.data(), O_CLOEXEC));
    if (!out) return target_failed(errno);
  }
  Unfinished unfinished(written);

  int error = options_.fail_write ? options_.fail_write(fs::path(written)) : 0;
  if (error == 0) {
    error = mover_.move(in.get(), st.st_dev, static_cast<std::uint64_t>(st.st_size), out.get(), dest_device,
                        [this](std::uint64_t bytes) {
                          meter_.add_bytes(bytes);
                          return checkpoint();
                        });
  }
  if (error == 0) {
    // The attribute needs write permission, so it goes before the mode, which may be read-only.
    const std::string dos = read_dos_attributes(in.get());
    if (!dos.empty() && fsetxattr(out.get(), kDosAttributeName, dos.data(), dos.size(), 0) != 0 &&
        !xattrs_unsupported(errno)) {
      error = errno;
    }
  }
  if (error == 0 && ::fchmod(out.get(), st.st_mode & kFileModeBits) != 0) error = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (error == 0 && ::futimens(out.get(), times) != 0) error = errno;
  if (error == 0) error = out.close_checked();
  if (error == 0 && replacing && ::rename(written.c_str(), dst_.c_str()) != 0) error = errno;
  if (error != 0) return target_failed(error);
  unfinished.keep();
  meter_.add_item();
  return Flow::kGoOn;
}

TreeCopier::Flow TreeCopier::copy_link(const Existing& existing) {
  if (!checkpoint()) return Flow::kStop;
  struct stat st {};
  if (::lstat(src_.c_str(), &st) != 0) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  std::string points_to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 64)) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(src_.c_str(), points_to.data(), points_to.size());
    if (n < 0) {
      report_errno(errno);
      return Flow::kGoOn;
    }
    if (static_cast<std::size_t>(n) < points_to.size()) {
      points_to.resize(static_cast<std::size_t>(n));
      break;
    }
    points_to.resize(points_to.size() * 2);
  }
  if (existing.kind == Existing::Kind::kFolder) {
    report(error_number::kPathFileAccess, kReasonFolderInWay);
    return Flow::kGoOn;
  }
  bool made = false;
  if (existing.kind == Existing::Kind::kNothing) {
    if (::symlink(points_to.c_str(), dst_.c_str()) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return target_failed(errno);
    }
  }
  if (!made) {
    // Replace whatever is there by a finished link under a free temporary name.
    std::string temp;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      temp = folder_of(dst_) + "/.keldara-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      error = ::symlink(points_to.c_str(), temp.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) return target_failed(error);
    Unfinished unfinished(temp);
    if (::rename(temp.c_str(), dst_.c_str()) != 0) return target_failed(errno);
    unfinished.keep();
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // A file system that keeps no times on links is no reason to fail the copy.
  ::utimensat(AT_FDCWD, dst_.c_str(), times, AT_SYMLINK_NOFOLLOW);
  meter_.add_item();
  return Flow::kGoOn;
}

TreeCopier::Flow TreeCopier::copy_folder(bool follow, const Existing& existing, dev_t dest_device) {
  if (!checkpoint()) return Flow::kStop;
  Fd fd(open_source(src_, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    report_errno(errno);
    return Flow::kGoOn;
  }
  // A folder met again below itself (a bind mount, say) would be copied without end.
  for (const auto& [device, inode] : open_folders_) {
    if (device == st.st_dev && inode == st.st_ino) {
      report(error_number::kPathNotFound, kReasonLoop);
      return Flow::kGoOn;
    }
  }
  if (existing.kind == Existing::Kind::kOther) {
    report(error_number::kFileAlreadyExists, kReasonFileInWay);
    return Flow::kGoOn;
  }
  const std::string dos = read_dos_attributes(fd.get());

  const bool made = existing.kind == Existing::Kind::kNothing;
  std::optional<OpenedUp> opened;
  if (made) {
    // Owner-only until filled; the source's mode is set afterwards, as it may be read-only.
    if (::mkdir(dst_.c_str(), 0700) != 0) return target_failed(errno);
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
  open_folders_.emplace_back(st.st_dev, st.st_ino);
  const Flow flow = copy_children(dir.get(), made, dest_device);
  open_folders_.pop_back();
  dir.reset();

  if (made) {
    // After the content, which would otherwise change the times, and with the mode last, as
    // a read-only folder takes no attribute.
    int error = 0;
    if (!dos.empty() && ::setxattr(dst_.c_str(), kDosAttributeName, dos.data(), dos.size(), 0) != 0 &&
        !xattrs_unsupported(errno)) {
      error = errno;
    }
    if (::chmod(dst_.c_str(), st.st_mode & kFolderModeBits) != 0 && error == 0) error = errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, dst_.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && error == 0) error = errno;
    // When the copy stops, the reason was reported already.
    if (error != 0 && flow == Flow::kGoOn) return target_failed(error);
  }
  if (flow == Flow::kGoOn) meter_.add_item();
  return flow;
}

TreeCopier::Flow TreeCopier::copy_children(DIR* dir, bool made, dev_t dest_device) {
  const std::size_t src_size = src_.size();
  const std::size_t dst_size = dst_.size();
  CaseIndex index;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    src_.append("/").append(name);
    dst_.append("/").append(name);
    Existing existing;
    if (!made) {
      existing = examine(dst_);
      if (existing.kind == Existing::Kind::kNothing) {
        const std::string folder = dst_.substr(0, dst_size);
        if (auto same = index.find(folder, std::string(name))) {
          dst_.resize(dst_size);
          dst_.append("/").append(*same);
          existing = examine(dst_);
        }
      }
    }
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      type = ::fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? static_cast<unsigned char>(IFTODT(st.st_mode))
                 : static_cast<unsigned char>(DT_REG);
    }
    Flow flow = Flow::kGoOn;
    switch (type) {
      case DT_REG:
        flow = copy_file(false, existing, dest_device);
        break;
      case DT_DIR:
        flow = copy_folder(false, existing, dest_device);
        break;
      case DT_LNK:
        flow = copy_link(existing);
        break;
      default:
        // Never opened: a pipe would wait for a writer, a device would read without end.
        report(error_number::kPathFileAccess, kReasonSpecial);
        break;
    }
    src_.resize(src_size);
    dst_.resize(dst_size);
    if (flow == Flow::kStop) return Flow::kStop;
  }
  if (errno != 0) report_errno(errno);
  return Flow::kGoOn;
}

bool TreeCopier::checkpoint() {
  if (!meter_.due()) return true;
  if (!totals_counted_) {
    totals_counted_ = true;
    if (!count_totals()) return false;
  }
  return meter_.show(item_text());
}

// Counts the items and bytes of the whole source, once the copy has proved long enough to
// show its progress. Counting a large tree takes a while too, so the window opens first and
// Cancel works during the count.
bool TreeCopier::count_totals() {
  if (!meter_.show(item_text())) return false;
  std::uint64_t items = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seen = 0;
  struct stat st {};
  if (::stat(source_root_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    items = 1;
    bytes = static_cast<std::uint64_t>(st.st_size);
  } else {
    std::string path = source_root_;
    if (!count(path, true, items, bytes, seen)) return false;
  }
  meter_.set_totals(items, bytes);
  return true;
}

// Counts a folder and what it holds by the rules of the copy: links are not followed, and
// nothing but folders is opened.
bool TreeCopier::count(std::string& path, bool follow, std::uint64_t& items, std::uint64_t& bytes,
                       std::uint64_t& seen) {
  Fd fd(open_source(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) return true;  // the copy reports it when it gets there
  Dir dir{::fdopendir(fd.get())};
  if (!dir) return true;
  fd.release();
  ++items;
  const std::size_t size = path.size();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((++seen & 255) == 0 && meter_.due() && !meter_.show(item_text())) return false;
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN || type == DT_REG) {
      if (::fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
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

bool is_whole_drive(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return text.empty() || (text.size() == 2 && text[1] == ':');
}

}  // namespace

Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs) {
  return shell_copy(host, source, target, dialogs, ShellCopyOptions{});
}

Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs,
                  const ShellCopyOptions& options) {
  try {
    // An empty text would name the process's current folder, a bare drive the whole drive;
    // neither is an item the shell copies into a folder under its own name.
    if (trim_blanks(source).empty() || trim_blanks(target).empty()) {
      show_error(dialogs, source, error_number::kBadFileName);
      return Status::success();
    }
    if (is_whole_drive(source)) {
      show_error(dialogs, source, error_number::kBadFileName, kReasonWholeDrive);
      return Status::success();
    }
    auto source_path = host.resolve(source);
    if (!source_path.ok()) {
      show_error(dialogs, source, source_path.error().number());
      return Status::success();
    }
    auto target_path = host.resolve(target);
    if (!target_path.ok()) {
      show_error(dialogs, source, target_path.error().number());
      return Status::success();
    }
    return shell_copy_paths(source_path.value(), target_path.value(), source, dialogs, options);
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

Status shell_copy_paths(const fs::path& source, const fs::path& target, std::string_view source_text,
                        DialogPort& dialogs, const ShellCopyOptions& options) {
  try {
    TreeCopier(dialogs, options, source_text).run(source, target);
    return Status::success();
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

}  // namespace keldara
