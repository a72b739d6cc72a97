#include "platform/fs/linux_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/copy/copy_fs.h"
#include "platform/copy/durable.h"
#include "platform/copy/temp_file.h"
#include "platform/fs/host_restore_copy.h"
#include "platform/fs/host_shell_copy.h"
#include "platform/fs/prefix.h"
#include "platform/fs/wildcard.h"
#include "platform/fs/win_path.h"

// Decisions this host makes where the Host contract leaves room:
//   - Symbolic links are followed for attributes, listings and searches: a link counts as what
//     it names, and a link that names nothing is passed over in listings and is "not found"
//     (53) on its own. delete_tree never follows them; write_file_atomic replaces the file a
//     link names and keeps the link, write_set_file replaces the link.
//   - A search whose last component is empty ("C:\Docs\") lists the folder as "*" would; a
//     search in a folder that does not exist is 76, not an empty list.
//   - read_file and stamp give 53 for any path that does not exist, its folder included,
//     since their callers treat a missing file and a missing folder alike.
//   - delete_tree refuses "/" and the root of any drive (75): no caller of this program means
//     to empty a whole disk, and a mistyped destination must not do it.
//   - Without user extended attributes on a file system, setting hidden or system fails (the
//     bits would be lost); archive alone is simply not kept.
//   - write_file_atomic writes through a locked temporary file (platform/copy/temp_file.h), and
//     its first write into a folder removes the temporary files there that writers killed
//     half-way left behind, never one that a live writer holds.

namespace keldara {
namespace fs = std::filesystem;
namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

// One descriptor and folder holder with the copy's.
using copying::Dir;
using copying::Fd;

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a path that the host could not find: 53 when its folder exists (the entry
// itself is missing), 76 when the folder does not.
Error missing_entry_error(const fs::path& path, int err) {
  if (err == ENOENT) {
    return is_folder(path.parent_path().string()) ? Error::file_not_found() : Error::path_not_found();
  }
  if (err == ENOTDIR) return Error::path_not_found();
  return Error::from_errno(err);
}

// Errors of a call on a folder that must exist: a missing one is 76.
Error folder_error(int err) {
  if (err == ENOENT || err == ENOTDIR) return Error::path_not_found();
  return Error::from_errno(err);
}

// The last component of a Windows path text (after the last separator, or after "X:").
std::size_t last_component_start(std::string_view text) {
  if (const auto split = split_at_last_separator(text)) return text.size() - split->last.size();
  if (text.size() >= 2 && text[1] == ':') return 2;
  return 0;
}

bool passes(ListFilter filter, std::uint32_t bits) {
  if (filter == ListFilter::kEverything || filter == ListFilter::kNamesAndKinds) return true;
  if (bits & (attribute::kHidden | attribute::kSystem)) return false;
  if (filter == ListFilter::kFiles && (bits & attribute::kDirectory)) return false;
  return true;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::success();
}

class LinuxHost final : public Host {
 public:
  LinuxHost(fs::path prefix, std::string system_folder, fs::path program_folder, std::optional<Date> today,
            std::string arguments)
      : prefix_(std::move(prefix)),
        drives_(prefix_ / "dosdevices"),
        system_folder_(std::move(system_folder)),
        program_folder_(std::move(program_folder)),
        today_(today),
        arguments_(std::move(arguments)) {}

  Result<fs::path> resolve(std::string_view windows_path) const override {
    return resolve_windows_path(drives_, windows_path);
  }

  Result<std::string> windows_path(const fs::path& host_path) const override {
    return windows_path_of(drives_, host_path);
  }

  Result<std::uint32_t> attributes(std::string_view path) const override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const std::string host = resolved.value().string();
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return missing_entry_error(resolved.value(), errno);
    return attributes_from(st, read_stored_attributes_at(host, st.st_dev).bits);
  }

  Status set_attributes(std::string_view path, std::uint32_t bits) override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const std::string host = resolved.value().string();
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return missing_entry_error(resolved.value(), errno);
    const StoredAttributes stored_bits{bits & kStoredAttributeBits, {}};
    if (is_fat_path(host, st.st_dev)) {
      // The disk's attribute byte holds read-only too, and is written whole.
      const AttributeWrite written =
          write_stored_attributes_at(host, st.st_dev, stored_bits, (bits & attribute::kReadOnly) != 0);
      if (written.error != 0) return Error::from_errno(written.error);
      if (written.lost != 0) return Error::from_errno(written.lost_error);
      return Status::success();
    }
    const mode_t mode = st.st_mode & 07777;
    // Storing an extended attribute needs write permission, so a read-only file is made
    // writable for the moment of storing.
    mode_t current = mode;
    if ((mode & S_IWUSR) == 0) {
      if (::chmod(host.c_str(), mode | S_IWUSR) != 0) return Error::from_errno(errno);
      current = mode | S_IWUSR;
    }
    const AttributeWrite written = write_stored_attributes_at(host, st.st_dev, stored_bits, false, true);
    const int stored = written.error != 0 ? written.error : written.lost_error;
    const mode_t wanted =
        (bits & attribute::kReadOnly) ? (mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH}) : (mode | S_IWUSR);
    // Unchanged bits are not written again: some file systems refuse every change of mode.
    if (wanted != current && ::chmod(host.c_str(), wanted) != 0) {
      const int err = errno;
      ::chmod(host.c_str(), mode);
      return Error::from_errno(err);
    }
    // Without user attributes on this file system, archive is simply not kept, but hidden and
    // system would be lost silently: that is a failure the caller must hear of.
    if (stored == ENOTSUP || stored == EOPNOTSUPP) {
      if (bits & (attribute::kHidden | attribute::kSystem)) return Error::from_errno(stored);
      return Status::success();
    }
    if (stored != 0) return Error::from_errno(stored);
    return Status::success();
  }

  Result<std::vector<DirEntry>> list_folder(std::string_view folder, ListFilter filter) const override {
    auto resolved = resolve(folder);
    if (!resolved) return resolved.error();
    return list_host_folder(resolved.value().string(), filter, {});
  }

  Result<std::vector<DirEntry>> find(std::string_view pattern, ListFilter filter) const override {
    const std::size_t start = last_component_start(pattern);
    std::string_view name = pattern.substr(start);
    const std::string_view folder_text = pattern.substr(0, start);
    auto folder = resolve(folder_text);
    if (!folder) return folder.error();
    if (!is_folder(folder.value().string())) return Error::path_not_found();
    // A search that ends in a separator lists the whole folder, as "*" would.
    if (name.empty()) name = "*";
    if (name == "." || name == "..") return std::vector<DirEntry>{};
    if (has_wildcards(name)) return list_host_folder(folder.value().string(), filter, name);

    // One name: the resolution finds it however its case is written, without listing the folder.
    auto resolved = resolve(pattern);
    if (!resolved) return resolved.error();
    const std::string host = resolved.value().string();
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return std::vector<DirEntry>{};
    DirEntry entry{resolved.value().filename().string(),
                   attributes_from(st, read_stored_attributes_at(host, st.st_dev).bits)};
    if (!passes(filter, entry.attributes)) return std::vector<DirEntry>{};
    return std::vector<DirEntry>{std::move(entry)};
  }

  bool folder_exists(std::string_view path) const override {
    auto resolved = resolve(path);
    return resolved.ok() && is_folder(resolved.value().string());
  }

  Status make_folder(std::string_view path) override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const int err = make_folder_durably(AT_FDCWD, resolved.value().string(), 0777);
    if (err == 0) return Status::success();
    if (err == EEXIST) return Error::path_file_access();
    return folder_error(err);
  }

  Status rename(std::string_view from, std::string_view to) override {
    auto source = resolve(from);
    if (!source) return source.error();
    auto target = resolve(to);
    if (!target) return target.error();
    fs::path target_path = target.value();

    struct stat source_stat;
    if (::lstat(source.value().c_str(), &source_stat) != 0) return missing_entry_error(source.value(), errno);
    // A change of letter case only: the target "exists" because it is the source itself.
    struct stat target_stat;
    const std::string_view given_name = to.substr(last_component_start(to));
    if (::lstat(target_path.c_str(), &target_stat) == 0 && target_stat.st_dev == source_stat.st_dev &&
        target_stat.st_ino == source_stat.st_ino &&
        source.value().parent_path() == target_path.parent_path() && !given_name.empty() &&
        equal_ignoring_case(source.value().filename().string(), given_name)) {
      if (source.value().filename() == given_name) return Status::success();
      target_path = target_path.parent_path() / std::string(given_name);
      if (const int err = rename_durably(AT_FDCWD, source.value(), AT_FDCWD, target_path); err != 0)
        return Error::from_errno(err);
      return Status::success();
    }

    // Every rename is made durable before it returns: the rotation of the sets is a chain of
    // them, and each step must be on the disk before the next one builds on it.
    int err = rename_durably(AT_FDCWD, source.value(), AT_FDCWD, target_path, RENAME_NOREPLACE);
    if (err == 0) return Status::success();
    if (err == EINVAL || err == ENOSYS) {
      // A file system without the no-replace flag: test first, then rename.
      if (::lstat(target_path.c_str(), &target_stat) == 0) return Error::file_already_exists();
      err = rename_durably(AT_FDCWD, source.value(), AT_FDCWD, target_path);
      if (err == 0) return Status::success();
    }
    if (err == EEXIST || err == ENOTEMPTY) return Error::file_already_exists();
    if (err == ENOENT || err == ENOTDIR) return Error::path_not_found();
    return Error::from_errno(err);
  }

  Result<bool> link_file(std::string_view from, std::string_view to) override {
    auto source = resolve(from);
    if (!source) return source.error();
    auto target = resolve(to);
    if (!target) return target.error();
    struct stat st;
    if (::lstat(source.value().c_str(), &st) != 0) return missing_entry_error(source.value(), errno);
    // A link of a link would name whatever the link names later; only files get a second name.
    if (!S_ISREG(st.st_mode)) return Error::path_file_access();
    if (::link(source.value().c_str(), target.value().c_str()) == 0) return true;
    const int err = errno;
    // Two file systems, one without links (FAT answers EPERM), or a file at its link limit:
    // the caller copies instead.
    if (err == EXDEV || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) return false;
    if (err == EEXIST) return Error::file_already_exists();
    if (err == ENOENT || err == ENOTDIR) return Error::path_not_found();
    return Error::from_errno(err);
  }

  Status delete_tree(std::string_view path) override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const fs::path& host = resolved.value();
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return folder_error(errno);
    if (S_ISLNK(st.st_mode)) {
      // A link to a folder goes, never what it points to.
      if (!is_folder(host.string())) return Error::path_not_found();
      if (const int err = unlink_durably(AT_FDCWD, host); err != 0) return Error::from_errno(err);
      return Status::success();
    }
    if (!S_ISDIR(st.st_mode)) return Error::path_not_found();
    // Emptying "/" or a whole drive is never what a caller of this program means.
    if (host == "/" || is_drive_root(host)) return Error::path_file_access();
    int first_error = 0;
    copying::remove_tree_at(AT_FDCWD, host.c_str(), first_error);
    if (first_error != 0) return Error::from_errno(first_error);
    return Status::success();
  }

  Result<std::string> read_file(std::string_view path) const override {
    Result<StampedFile> read = read_stamped_file(path);
    if (!read.ok()) return read.error();
    return std::move(read).value().bytes;
  }

  Result<FileStamp> stamp(std::string_view path) const override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    struct stat st;
    if (::stat(resolved.value().c_str(), &st) != 0) {
      return errno == ENOENT ? Error::file_not_found() : Error::from_errno(errno);
    }
    return stamp_of(st);
  }

  // The path is found once, and the stamp is the opened file's own.
  Result<StampedFile> read_stamped_file(std::string_view path) const override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    return read_stamped_at(resolved.value());
  }

  Result<std::string> read_own_state(std::string_view name) const override {
    Result<StampedFile> read = read_stamped_at(own_state_folder() / std::string(name));
    if (!read.ok()) return read.error();
    return std::move(read).value().bytes;
  }

  Status write_own_state(std::string_view name, std::string_view text) override {
    const fs::path folder = own_state_folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
    return write_atomically_at(folder / std::string(name), OnePiece(text), false);
  }

  // The program's own state, beside the registry store in the prefix: on no drive, so no set,
  // no restore and no user's folder can reach it.
  fs::path own_state_folder() const { return prefix_ / "keldara"; }

  static Result<StampedFile> read_stamped_at(const fs::path& resolved) {
    // O_NONBLOCK: a named pipe or a device put where a file is expected (in a backup set, say)
    // must not make the program wait for a writer; it is no file, and refused below.
    Fd fd(::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? Error::file_not_found() : Error::from_errno(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
    if (!S_ISREG(st.st_mode)) return Error::path_file_access();
    StampedFile read{stamp_of(st), {}};
    if (st.st_size > 0) read.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno(errno);
      }
      if (got == 0) break;
      read.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return read;
  }

  Result<std::vector<std::pair<std::string, FileStamp>>> file_stamps(std::string_view folder) const override {
    auto resolved = resolve(folder);
    if (!resolved) return resolved.error();
    const int fd = ::open(resolved.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return errno == ENOENT || errno == ENOTDIR ? Error::path_not_found() : Error::from_errno(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
      const int err = errno;
      ::close(fd);
      return Error::from_errno(err);
    }
    std::vector<std::pair<std::string, FileStamp>> files;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
      struct stat st;
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      files.emplace_back(entry->d_name, stamp_of(st));
    }
    return files;
  }

  Status write_file_atomic(std::string_view path, std::string_view contents) override {
    return write_file_atomic_in_pieces(path, OnePiece(contents));
  }

  Status write_file_atomic_in_pieces(std::string_view path, const ContentPieces& next) override {
    return write_atomically(path, next, true);
  }

  Status write_set_file(std::string_view path, const ContentPieces& next) override {
    return write_atomically(path, next, false);
  }

  // `through_link`: a link at `path` keeps standing and the file it names is replaced (the
  // user's settings file may be a link to a shared one); else the link itself is replaced.
  Status write_atomically(std::string_view path, const ContentPieces& next, bool through_link) {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    return write_atomically_at(resolved.value(), next, through_link);
  }

  Status write_atomically_at(fs::path target, const ContentPieces& next, bool through_link) {
    struct stat old_stat;
    bool had_old = false;
    const bool found = ::lstat(target.c_str(), &old_stat) == 0;
    const int lstat_error = errno;
    // A link replaced as a whole keeps nothing of its own: the file takes its place as a new one.
    const bool replace_link = found && S_ISLNK(old_stat.st_mode) && !through_link;
    if (found && !replace_link) {
      if (S_ISLNK(old_stat.st_mode)) {
        // The file a link names is replaced, and the link stays.
        std::unique_ptr<char, FreeText> real(::realpath(target.c_str(), nullptr));
        if (!real) return errno == ENOENT ? Error::path_not_found() : Error::from_errno(errno);
        target = real.get();
        if (::stat(target.c_str(), &old_stat) != 0) return Error::from_errno(errno);
      }
      if (S_ISDIR(old_stat.st_mode)) return Error::path_file_access();
      // Decided by the mode bits, not by a failed open, so the answer is the same for every user.
      if ((old_stat.st_mode & S_IWUSR) == 0) return Error::permission_denied();
      had_old = true;
    } else if (!found && lstat_error != ENOENT) {
      return folder_error(lstat_error);
    }

    const fs::path folder = target.parent_path();
    struct stat folder_stat;
    if (::stat(folder.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode))
      return Error::path_not_found();
    // What an earlier writer killed half-way left here goes now, once per folder and process.
    sweep_leftovers_once(folder.string(), folder_stat.st_dev, folder_stat.st_ino);

    // A failure removes the temporary file as it goes.
    TemporaryFile temporary;
    if (const int err = temporary.create_in(folder.string(), 0666); err != 0) {
      return err == EEXIST ? Error::path_file_access() : folder_error(err);
    }
    const int fd = temporary.fd();
    for (std::string_view piece = next(); !piece.empty(); piece = next()) {
      if (Status written = write_all(fd, piece); !written) return written.error();
    }
    if (had_old) {
      // The superuser editing a user's file leaves it the user's; others cannot give files away,
      // and for them the new file is theirs as the old one was.
      if (old_stat.st_uid != ::geteuid() || old_stat.st_gid != ::getegid()) {
        (void)!::fchown(fd, old_stat.st_uid, old_stat.st_gid);
      }
      const bool fat = is_fat(fd, folder_stat.st_dev);
      if (::fchmod(fd, old_stat.st_mode & 07777) != 0 && !fat) return Error::from_errno(errno);
      // The new file takes the old one's hidden, system and archive, wherever the disk keeps them.
      const StoredAttributes old_attributes = read_stored_attributes_at(target.string(), old_stat.st_dev);
      const AttributeWrite kept =
          write_stored_attributes(fd, folder_stat.st_dev, old_attributes, (old_stat.st_mode & S_IWUSR) == 0);
      if (kept.error != 0) return Error::from_errno(kept.error);
    } else if (is_fat(fd, folder_stat.st_dev)) {
      // The temporary file was hidden while it was one; a file the program keeps for itself (a
      // dot in front of its name) stays hidden, as Windows hides files, and others show.
      const bool own = target.filename().string().rfind('.', 0) == 0;
      static_cast<void>(write_stored_attributes(
          fd, folder_stat.st_dev, StoredAttributes{attribute::kArchive | (own ? attribute::kHidden : 0), {}},
          false));
    }
    if (::fsync(fd) != 0) return Error::from_errno(errno);
    if (const int err = temporary.close_checked(); err != 0) return Error::from_errno(err);
    if (const int err = temporary.rename_to(target.string()); err != 0) return Error::from_errno(err);
    // The rename is durable only once the folder is flushed.
    Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd) ::fsync(folder_fd.get());
    return Status::success();
  }

  Status delete_file(std::string_view path) override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    struct stat st;
    if (::lstat(resolved.value().c_str(), &st) != 0) return missing_entry_error(resolved.value(), errno);
    if (S_ISDIR(st.st_mode)) return Error::path_file_access();
    if (const int err = unlink_durably(AT_FDCWD, resolved.value()); err != 0) return Error::from_errno(err);
    return Status::success();
  }

  Status sync_disk(std::string_view path) override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const Fd entry(::open(resolved.value().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!entry) return missing_entry_error(resolved.value(), errno);
    if (const int err = sync_file_system(entry.get()); err != 0) return Error::from_errno(err);
    return Status::success();
  }

  Result<TreeSize> tree_size(std::string_view path) const override {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    return tree_size_of(resolved.value());
  }

  Result<DiskSpace> disk_space(std::string_view folder) const override {
    auto resolved = resolve(folder);
    if (!resolved) return resolved.error();
    return disk_space_of(resolved.value());
  }

  Result<std::unique_ptr<FolderLock>> lock_folder(std::string_view folder,
                                                  std::chrono::milliseconds wait) override {
    auto resolved = resolve(folder);
    if (!resolved) return resolved.error();
    return lock_host_folder(resolved.value(), wait);
  }

  Status shell_copy(std::string_view source, std::string_view target, DialogPort& dialogs,
                    CopyObserver* observer) override {
    ShellCopyOptions options;
    options.observer = observer;
    return keldara::shell_copy(*this, source, target, dialogs, options);
  }

  Status bring_in_line(std::string_view source, std::string_view target, DialogPort& dialogs,
                       const SavedCopyEvidence& evidence, CopyObserver* observer) override {
    ShellCopyOptions options;
    options.bring_in_line = &evidence;
    options.observer = observer;
    return keldara::shell_copy(*this, source, target, dialogs, options);
  }

  Result<TreeSize> size_to_bring_in_line(std::string_view source, std::string_view saved,
                                         const SavedCopyEvidence& evidence,
                                         const SavedCopyRecord* record) const override {
    auto source_path = resolve(source);
    if (!source_path) return source_path.error();
    auto saved_path = resolve(saved);
    if (!saved_path) return saved_path.error();
    return size_to_bring_in_line_of(source_path.value(), saved_path.value(), evidence, record);
  }

  void set_copies_leave_out(std::string folder) override { copies_leave_out_ = std::move(folder); }
  std::string copies_leave_out() const override { return copies_leave_out_; }

  Result<RestoreOutcome> restore_copy(std::string_view set, std::string_view item, std::string_view target,
                                      DialogPort& dialogs, const RestoreOptions& options) override {
    return keldara::restore_copy(*this, set, item, target, dialogs, options);
  }

  Result<Removal> remove_brought_back(std::string_view target, const ExpectedFile& expected) override {
    return keldara::remove_brought_back(*this, target, expected);
  }

  Status read_tree(std::string_view folder, TreeReading& reading) const override {
    auto resolved = resolve(folder);
    if (!resolved) return resolved.error();
    const int error = keldara::read_tree(resolved.value().string(), reading);
    if (error == ENOENT) return Error::path_not_found();
    if (error != 0) return Error::from_errno(error);
    return Status::success();
  }

  std::string system_folder() const override { return system_folder_; }

  std::string application_folder() const override {
    // The folder the program started from keeps the name it had then, as a running program's
    // own path does: a drive mapped or removed later does not move it. Looked up once, as the
    // settings and the schedule ask for it several times at every start. A folder no drive
    // holds is looked for again, so a drive mapped later still names it.
    if (application_folder_) return *application_folder_;
    auto mapped = windows_path(program_folder_);
    std::string folder;
    if (mapped) {
      folder = std::move(mapped).value();
    } else {
      // No drive holds the program: the form it would have on drive Z:, so that paths built
      // from it fail as "not found" rather than landing somewhere else.
      folder = "Z:";
      for (const char c : program_folder_.string()) folder += c == '/' ? '\\' : c;
    }
    while (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
    if (mapped) application_folder_ = folder;
    return folder;
  }

  Date today() const override {
    if (today_) return *today_;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  std::int64_t clock_ns() const override {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now);
  }

  std::string arguments() const override { return arguments_; }
  fs::path prefix() const override { return prefix_; }

 private:
  bool is_drive_root(const fs::path& host) const {
    for (const auto& [letter, root] : drives_.drives()) {
      if (root == host) return true;
    }
    return false;
  }

  // The entries of a host folder that pass `filter` and, when given, match `pattern`.
  Result<std::vector<DirEntry>> list_host_folder(const std::string& folder, ListFilter filter,
                                                 std::string_view pattern) const {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return folder_error(errno);
    const int listing_fd = ::dup(fd.get());
    Dir dir(listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr);
    if (!dir) {
      const int err = errno;
      if (listing_fd >= 0) ::close(listing_fd);
      return Error::from_errno(err);
    }
    const std::optional<NamePattern> wanted =
        pattern.empty() ? std::nullopt : std::optional<NamePattern>(NamePattern(pattern));
    std::vector<DirEntry> out;
    std::string entry_path = folder;
    if (entry_path.back() != '/') entry_path += '/';
    const std::size_t base_length = entry_path.size();
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (wanted && !wanted->matches(name)) continue;
      if (filter == ListFilter::kNamesAndKinds && (entry->d_type == DT_DIR || entry->d_type == DT_REG)) {
        out.push_back(
            {std::string(name), entry->d_type == DT_DIR ? attribute::kDirectory : attribute::kNormal});
        continue;
      }
      struct stat st;
      // An entry that cannot be looked at (a dangling link, one removed meanwhile) is passed over.
      if (::fstatat(fd.get(), entry->d_name, &st, 0) != 0) continue;
      entry_path.resize(base_length);
      entry_path += name;
      DirEntry found{std::string(name),
                     filter == ListFilter::kNamesAndKinds
                         ? (S_ISDIR(st.st_mode) ? attribute::kDirectory : attribute::kNormal)
                         : attributes_from(st, read_stored_attributes_at(entry_path, st.st_dev).bits)};
      if (passes(filter, found.attributes)) out.push_back(std::move(found));
    }
    return out;
  }

  fs::path prefix_;
  DriveMap drives_;
  std::string system_folder_;
  fs::path program_folder_;
  mutable std::optional<std::string> application_folder_;
  std::optional<Date> today_;
  std::string arguments_;
  std::string copies_leave_out_;
};

fs::path running_program() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace

HostOptions host_options_from_environment(int argc, const char* const* argv) {
  HostOptions options;
  options.prefix = default_prefix();
  if (const char* system = std::getenv("KELDARA_SYSTEMDIR"); system != nullptr && *system != '\0') {
    options.system_folder = system;
  }
  for (int i = 1; i < argc; ++i) {
    if (i > 1) options.arguments += ' ';
    options.arguments += argv[i];
  }
  return options;
}

Result<std::unique_ptr<Host>> make_linux_host(HostOptions options) {
  fs::path prefix = options.prefix.empty() ? default_prefix() : options.prefix;
  std::error_code ec;
  prefix = fs::absolute(prefix, ec).lexically_normal();
  if (ec) return Error::path_not_found();
  if (Status made = ensure_prefix(prefix); !made) return made.error();

  std::string system_folder;
  if (options.system_folder) {
    system_folder = *options.system_folder;
  } else if (const char* system = std::getenv("KELDARA_SYSTEMDIR"); system != nullptr && *system != '\0') {
    system_folder = system;
  } else if (auto recorded = recorded_system_folder(prefix)) {
    system_folder = std::move(*recorded);
  } else {
    system_folder = "C:\\WINDOWS\\SYSTEM";
  }

  // The program may not exist yet where tests place it, so only the part that exists has its
  // links resolved.
  const fs::path program = options.program_path ? *options.program_path : running_program();
  fs::path program_folder = fs::weakly_canonical(fs::absolute(program, ec), ec).parent_path();
  if (ec) program_folder = fs::absolute(program).lexically_normal().parent_path();

  return std::unique_ptr<Host>(std::make_unique<LinuxHost>(std::move(prefix), std::move(system_folder),
                                                           std::move(program_folder), options.today,
                                                           std::move(options.arguments)));
}

}  // namespace keldara
