#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/copy/temp_file.h"
#include "platform/fs/host.h"
#include "platform/registry/registry_store_text.h"

namespace keldara {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreFileName = "keldara.reg";
constexpr const char* kLockFileName = "keldara.reg.lock";

RegStatus status_from_errno(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return reg::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the size a file may reach here: no room, as a full disk
      return reg::kDiskFull;
    default:
      return reg::kIoFailed;
  }
}

// The store file as the source of a parse: held open for as long as a tree of it lives, so
// that the value lines a parse left undecoded come from the file that was parsed, even after
// another process has put a new file in its place. Reads go through a window that keeps the
// last 64 KiB read, since writing a tree reads its lines in file order.
class FileSource final : public RegistrySource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::optional<std::size_t> read(std::uint64_t offset, std::span<char> into) const override {
    if (into.size() >= kWindow) return read_at(offset, into);
    if (offset < window_start_ || offset + into.size() > window_start_ + window_size_) {
      if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindow);
      window_start_ = offset;
      window_size_ = 0;
      const std::optional<std::size_t> got = read_at(offset, std::span(window_.get(), kWindow));
      if (!got) return std::nullopt;
      window_size_ = *got;
    }
    const std::size_t from = static_cast<std::size_t>(offset - window_start_);
    const std::size_t count = std::min(into.size(), window_size_ - from);
    std::copy(window_.get() + from, window_.get() + from + count, into.begin());
    return count;
  }
  // The errno of the last read that failed.
  int error() const { return error_; }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;

  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t n =
          ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = errno;
        return std::nullopt;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  int fd_;
  mutable std::unique_ptr<char[]> window_;
  mutable std::uint64_t window_start_ = 0;
  mutable std::size_t window_size_ = 0;
  mutable int error_ = 0;
};

}  // namespace

// The lock file's descriptor, held exclusively; closing it lets go.
class RegistryStore::FileLock {
 public:
  FileLock(const fs::path& path, int timeout_ms) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      errno_ = errno;
      status_ = status_from_errno(errno);
      return;
    }
    // A writer holds the lock for one read and one write of the file. Waiting without end for
    // a process that hangs would hang this one too, so the wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto pause = std::chrono::microseconds(500);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        errno_ = errno;
        status_ = errno == EWOULDBLOCK ? reg::kLockViolation : status_from_errno(errno);
        return;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  RegStatus status() const { return status_; }
  int error_number() const { return errno_; }

 private:
  int fd_ = -1;
  int errno_ = 0;
  RegStatus status_ = reg::kSuccess;
};

RegistryStore::RegistryStore(const Host& host, RegistryStoreOptions options)
    : host_(host),
      options_(std::move(options)),
      file_(host.prefix() / kStoreFileName),
      lock_file_(host.prefix() / kLockFileName) {}

RegistryStore::~RegistryStore() = default;

RegistryStore::Lock::Lock(RegistryStore& store) : store_(store) {
  store_.last_failure_.reset();
  if (store_.lock_depth_ == 0) {
    std::unique_ptr<FileLock> taken;
    if (store_.lock_unless_held(taken) != reg::kSuccess) {
      status_ = *store_.last_failure_;
      return;
    }
    store_.held_lock_ = std::move(taken);
  }
  ++store_.lock_depth_;
}

RegistryStore::Lock::~Lock() {
  if (!status_.ok()) return;
  if (--store_.lock_depth_ == 0) store_.held_lock_.reset();
}

Status RegistryStore::last_failure() const {
  if (last_failure_) return *last_failure_;
  return Status::success();
}

RegStatus RegistryStore::fail(RegStatus status, std::string reason, const fs::path& about) const {
  int number = error_number::kPathFileAccess;
  if (status == reg::kAccessDenied || status == reg::kLockViolation) number = error_number::kPermissionDenied;
  if (status == reg::kDiskFull) number = error_number::kDiskFull;
  if (status == reg::kIoFailed) number = error_number::kDeviceIo;
  last_failure_ = Error(number, std::move(reason), about.string());
  return status;
}

RegStatus RegistryStore::fail_errno(RegStatus status, int errnum, const std::string& what,
                                    const fs::path& about) const {
  std::string reason = Error::from_errno(errnum).description();
  if (!what.empty()) reason = what + ": " + reason;
  return fail(status, std::move(reason), about);
}

RegStatus RegistryStore::lock_unless_held(std::unique_ptr<FileLock>& taken) {
  if (lock_depth_ > 0) return reg::kSuccess;
  taken = std::make_unique<FileLock>(lock_file_, options_.lock_timeout_ms);
  const RegStatus status = taken->status();
  if (status == reg::kSuccess) return status;
  const int errnum = taken->error_number();
  taken.reset();
  if (status == reg::kLockViolation) {
    return fail(status,
                "another program has held the registry store's lock for more than " +
                    std::to_string(options_.lock_timeout_ms / 1000) + " s",
                lock_file_);
  }
  return fail_errno(status, errnum, "the lock file cannot be opened", lock_file_);
}

namespace {
constexpr const char* kLeftAsItIs =
    "; it is left as it is: mend it with a text editor, or move it away to start an "
    "empty registry";
}  // namespace

RegStatus RegistryStore::load(std::shared_ptr<const StoredTree>& tree) const {
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return fail_errno(status_from_errno(errno), errno, "it cannot be read", file_);
    tree = std::make_shared<const StoredTree>();
    return reg::kSuccess;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(reg::kAccessDenied, S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a file",
                file_);
  }
  const FileStamp stamp = stamp_of(info);
  if (cached_tree_ != nullptr && cached_stamp_ == stamp) {
    ::close(fd);
    tree = cached_tree_;
    return reg::kSuccess;
  }
  // The tree keeps the file open from here on (see FileSource).
  auto source = std::make_shared<const FileSource>(fd);
  auto parsed = std::make_shared<StoredTree>();
  RegistryTextProblem problem;
  if (!parse_registry_source(source, *parsed, &problem)) {
    if (source->error() != 0) {
      return fail_errno(status_from_errno(source->error()), source->error(), "it cannot be read", file_);
    }
    cached_tree_.reset();
    cached_stamp_.reset();
    return fail(reg::kBadDatabase, "the file is damaged: " + problem.reason + kLeftAsItIs, file_);
  }
  cached_stamp_ = stamp;
  cached_tree_ = parsed;
  tree = std::move(parsed);
  return reg::kSuccess;
}

RegStatus RegistryStore::write(std::shared_ptr<const StoredTree> tree) {
  struct stat old {};
  const bool exists = ::stat(file_.c_str(), &old) == 0;
  // The store keeps the convention of the host's files: no owner write bit means read-only,
  // even for a user whom the file system would let write.
  if (exists && (old.st_mode & S_IWUSR) == 0) {
    return fail(reg::kAccessDenied, "the file is read-only (it has no owner write bit)", file_);
  }

  // Written beside the store through a locked temporary file (temp_file.h), so that one a
  // writer killed half-way left is removed by a later write here, never one still being written.
  const std::string prefix = file_.parent_path().string();
  struct stat prefix_stat {};
  if (::stat(prefix.c_str(), &prefix_stat) == 0) {
    sweep_leftovers_once(prefix, prefix_stat.st_dev, prefix_stat.st_ino);
  }
  TemporaryFile temp;
  if (const int err = temp.create_in(prefix, 0600); err != 0) {
    return fail_errno(status_from_errno(err), err, "no file can be made beside it", file_);
  }
  const int fd = temp.fd();
  // The temporary file goes with `temp` when the write fails.
  auto failed = [&](int errnum) {
    return fail_errno(status_from_errno(errnum), errnum, "it cannot be written", file_);
  };
  int write_errno = 0;
  const bool written = write_registry_text(*tree, [&](std::string_view piece) {
    for (std::size_t done = 0; done < piece.size();) {
      const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        write_errno = errno;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  });
  if (!written) return failed(write_errno);
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) return failed(errno);
  if (::fsync(fd) != 0) return failed(errno);
  if (const int err = temp.close_checked(); err != 0) return failed(err);
  if (const int err = temp.rename_to(file_.string()); err != 0) {
    return fail_errno(status_from_errno(err), err, "it cannot be replaced", file_);
  }
  // The rename is only lasting once the folder is flushed; the new file is in place either
  // way, so a failure here changes nothing the caller could act on.
  const int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  // Writers hold the lock, so the file just renamed is still the one written.
  struct stat info {};
  if (::stat(file_.c_str(), &info) == 0) {
    cached_stamp_ = stamp_of(info);
    cached_tree_ = std::move(tree);
  }
  return reg::kSuccess;
}

RegStatus RegistryStore::modify(const std::function<RegStatus(StoredTree&, bool&)>& change) {
  std::unique_ptr<FileLock> lock;
  if (const RegStatus status = lock_unless_held(lock); status != reg::kSuccess) return status;
  std::shared_ptr<const StoredTree> current;
  if (const RegStatus status = load(current); status != reg::kSuccess) return status;
  std::function<void(const StoredTree&)> after_write;
  if (options_.on_change) after_write = options_.on_change(*this, *current);
  // The change is made on the cached parse itself when nothing else holds it, rather than on a
  // copy of a tree that may hold a hundred thousand keys; the cache lets go of it first, so a
  // change that fails half-way is never taken for the file.
  std::shared_ptr<StoredTree> tree;
  const std::optional<FileStamp> stamp = cached_stamp_;
  if (current == cached_tree_ && current.use_count() == 2) {
    cached_tree_.reset();
    cached_stamp_.reset();
    tree = std::const_pointer_cast<StoredTree>(std::move(current));
  } else {
    tree = std::make_shared<StoredTree>(*current);
    current.reset();
  }
  bool changed = false;
  RegStatus status = change(*tree, changed);
  if (status != reg::kSuccess || !changed) {
    // Unchanged, it still is the file's parse.
    if (status == reg::kSuccess && stamp) {
      cached_tree_ = std::move(tree);
      cached_stamp_ = stamp;
    }
    return status;
  }
  status = write(tree);
  // Still under the lock, so two processes never interleave what the hook does.
  if (status == reg::kSuccess && after_write) after_write(*tree);
  return status;
}

RegStatus RegistryStore::read_tree(std::shared_ptr<const StoredTree>& tree) const {
  last_failure_.reset();
  return load(tree);
}

}  // namespace keldara
