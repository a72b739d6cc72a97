#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/base/text.h"
#include "platform/copy/temp_file.h"
#include "platform/fs/host.h"
#include "platform/registry/autostart.h"
#include "platform/registry/registry_store_text.h"

extern char** environ;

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

// The checks every call on a handle makes before it reads the store.
RegStatus check_handle(const RegKey& key, std::uint32_t needed_access) {
  if (!key.open || root_index(key.root) < 0) return reg::kInvalidHandle;
  if ((key.access & needed_access) == 0) return reg::kAccessDenied;
  return reg::kSuccess;
}

RegStatus check_value_name(std::string_view name) {
  if (name.size() > kMaxValueNameLength || !name_is_storable(name)) return reg::kInvalidParameter;
  return reg::kSuccess;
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

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The text of a type 1 or 2 value: its bytes up to the first zero.
std::string value_text(const StoredValue& value) {
  const auto end = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
  return std::string(value.data.begin(), end);
}

std::vector<RunValue> run_values_of(const StoredTree& tree) {
  std::vector<RunValue> values;
  std::vector<std::string> names;
  if (!split_key_path(reg::kRunKey, names)) return values;
  const StoredKey* run = find_key(tree, root_index(reg::kLocalMachine), names);
  if (run == nullptr) return values;
  for (const StoredValue& value : run->values()) {
    if (value.type == reg::kSz) {
      values.push_back({value.name, value_text(value)});
    } else if (value.type == reg::kExpandSz) {
      values.push_back({value.name, expand_environment_strings(value_text(value))});
    }
  }
  return values;
}

std::optional<std::string> environment_value(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  // The platform's variable names ignore case; this one's do not, so fall back to that.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos && equal_ignoring_case(text.substr(0, equals), name)) {
      return std::string(text.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// Hands a listed key or value name to the caller's buffer with its closing NUL, as the
// listing calls of the platform do; a buffer too small for both gets nothing.
RegStatus copy_listed_name(const std::string& found, std::span<char> name) {
  if (found.size() + 1 > name.size()) return reg::kMoreData;
  std::copy(found.begin(), found.end(), name.begin());
  name[found.size()] = '\0';
  return reg::kSuccess;
}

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
FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim)};
}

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
  const std::vector<RunValue> run_before =
      options_.autostart_folder ? run_values_of(*current) : std::vector<RunValue>{};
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
  // Still under the lock, so two processes never interleave their entries. The registry write
  // has succeeded and stays; an entry that cannot be written is not the write's failure, and
  // login_entry() reports it to whoever needs the entry.
  if (status == reg::kSuccess && options_.autostart_folder && run_values_of(*tree) != run_before) {
    (void)sync_autostart(*tree);
  }
  return status;
}

Status RegistryStore::sync_autostart(const StoredTree& tree) const {
  return sync_autostart_entries(host_, *options_.autostart_folder, run_values_of(tree));
}

Status RegistryStore::sync_autostart() {
  last_failure_.reset();
  if (!options_.autostart_folder) return Status::success();
  std::unique_ptr<FileLock> lock;
  std::shared_ptr<const StoredTree> tree;
  if (lock_unless_held(lock) != reg::kSuccess || load(tree) != reg::kSuccess) return *last_failure_;
  return sync_autostart(*tree);
}

Result<LoginEntry> RegistryStore::login_entry(std::string_view value_name) {
  last_failure_.reset();
  std::unique_ptr<FileLock> lock;
  std::shared_ptr<const StoredTree> tree;
  if (lock_unless_held(lock) != reg::kSuccess || load(tree) != reg::kSuccess) return *last_failure_;
  const std::string where =
      "HKEY_LOCAL_MACHINE\\" + std::string(reg::kRunKey) + "\\" + std::string(value_name);
  const std::vector<RunValue> values = run_values_of(*tree);
  const auto value = std::find_if(values.begin(), values.end(), [&](const RunValue& run) {
    return equal_ignoring_case(run.name, value_name);
  });
  if (value == values.end()) {
    return Error(error_number::kFileNotFound, "there is no such Run value of type 1 or 2", where);
  }
  Result<HostCommand> command = login_command(host_, value->command_line);
  if (!command.ok()) return Error(command.error().number(), command.error().description(), where);
  LoginEntry entry{{}, command.value().program, command.value().arguments};
  if (!options_.autostart_folder) return entry;
  if (Status synced = sync_autostart(*tree); !synced.ok()) return synced.error();
  Result<std::filesystem::path> file = autostart_entry_file(host_, *options_.autostart_folder, *value);
  if (!file.ok()) return file.error();
  entry.file = std::move(file).value();
  return entry;
}

std::vector<RunValue> RegistryStore::run_values() const {
  last_failure_.reset();
  std::shared_ptr<const StoredTree> tree;
  if (load(tree) != reg::kSuccess) return {};
  return run_values_of(*tree);
}

RegStatus RegistryStore::open_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access,
                                  RegKey& key) const {
  last_failure_.reset();
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (!split_key_path(sub_key, names)) return reg::kInvalidParameter;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* found = &tree->roots[static_cast<std::size_t>(index)];
  std::vector<std::string> path;
  for (const std::string& name : names) {
    found = found->find_subkey(name);
    if (found == nullptr) return reg::kFileNotFound;
    path.push_back(found->name);
  }
  key = RegKey{root, std::move(path), access, true};
  return reg::kSuccess;
}

RegStatus RegistryStore::create_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access,
                                    RegKey& key, bool* created) {
  last_failure_.reset();
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (!split_key_path(sub_key, names)) return reg::kInvalidParameter;
  std::vector<std::string> path;
  bool made = false;
  const RegStatus status = modify([&](StoredTree& tree, bool& changed) {
    StoredKey* current = &tree.roots[static_cast<std::size_t>(index)];
    for (const std::string& name : names) {
      StoredKey* next = current->find_subkey(name);
      if (next == nullptr) {
        next = &current->add_subkey(name);
        made = true;
      }
      path.push_back(next->name);
      current = next;
    }
    changed = made;
    return reg::kSuccess;
  });
  if (status != reg::kSuccess) return status;
  if (created != nullptr) *created = made;
  key = RegKey{root, std::move(path), access, true};
  return reg::kSuccess;
}

RegStatus RegistryStore::delete_key(std::uint32_t root, std::string_view sub_key) {
  last_failure_.reset();
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (!split_key_path(sub_key, names)) return reg::kInvalidParameter;
  if (names.empty()) return reg::kAccessDenied;  // a root key cannot go
  const std::string last = names.back();
  names.pop_back();
  return modify([&](StoredTree& tree, bool& changed) {
    StoredKey* parent = find_key(tree, index, names);
    StoredKey* victim = parent == nullptr ? nullptr : parent->find_subkey(last);
    if (victim == nullptr) return reg::kFileNotFound;
    // Deleting only a key without subkeys never takes more than the caller named.
    if (!victim->subkeys.empty()) return reg::kAccessDenied;
    parent->subkeys.erase(parent->subkeys.begin() + (victim - parent->subkeys.data()));
    changed = true;
    return reg::kSuccess;
  });
}

void RegistryStore::close_key(RegKey& key) const {
  key = RegKey{};
}

RegStatus RegistryStore::query_value(const RegKey& key, std::string_view name, std::uint32_t* type,
                                     std::span<std::uint8_t> data, std::uint32_t* size) const {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kQueryValue); status != reg::kSuccess) return status;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* stored = find_key(*tree, root_index(key.root), key.path);
  if (stored == nullptr) return reg::kKeyDeleted;
  const StoredValue* value = stored->find_value(name);
  if (value == nullptr) return reg::kFileNotFound;
  if (type != nullptr) *type = value->type;
  if (size != nullptr) *size = static_cast<std::uint32_t>(value->data.size());
  if (value->data.size() > data.size()) return reg::kMoreData;
  std::copy(value->data.begin(), value->data.end(), data.begin());
  return reg::kSuccess;
}

RegStatus RegistryStore::set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                                   std::span<const std::uint8_t> data) {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kSetValue); status != reg::kSuccess) return status;
  if (const RegStatus status = check_value_name(name); status != reg::kSuccess) return status;
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) return reg::kInvalidParameter;
  return modify([&](StoredTree& tree, bool& changed) {
    StoredKey* stored = find_key(tree, root_index(key.root), key.path);
    if (stored == nullptr) return reg::kKeyDeleted;
    stored->put_value(name, type, std::vector<std::uint8_t>(data.begin(), data.end()));
    changed = true;
    return reg::kSuccess;
  });
}

RegStatus RegistryStore::delete_value(const RegKey& key, std::string_view name) {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kSetValue); status != reg::kSuccess) return status;
  return modify([&](StoredTree& tree, bool& changed) {
    StoredKey* stored = find_key(tree, root_index(key.root), key.path);
    if (stored == nullptr) return reg::kKeyDeleted;
    StoredValue* value = stored->find_value(name);
    if (value == nullptr) return reg::kFileNotFound;
    stored->values().erase(stored->values().begin() + (value - stored->values().data()));
    changed = true;
    return reg::kSuccess;
  });
}

RegStatus RegistryStore::enum_key(const RegKey& key, std::uint32_t index, std::span<char> name) const {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kEnumerateSubKeys); status != reg::kSuccess) {
    return status;
  }
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* stored = find_key(*tree, root_index(key.root), key.path);
  if (stored == nullptr) return reg::kKeyDeleted;
  if (index >= stored->subkeys.size()) return reg::kNoMoreItems;
  return copy_listed_name(stored->subkeys[index].name, name);
}

RegStatus RegistryStore::enum_value(const RegKey& key, std::uint32_t index, std::span<char> name,
                                    std::uint32_t* length) const {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kQueryValue); status != reg::kSuccess) return status;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* stored = find_key(*tree, root_index(key.root), key.path);
  if (stored == nullptr) return reg::kKeyDeleted;
  if (index >= stored->values().size()) return reg::kNoMoreItems;
  const std::string& found = stored->values()[index].name;
  const RegStatus status = copy_listed_name(found, name);
  if (status == reg::kSuccess && length != nullptr) *length = static_cast<std::uint32_t>(found.size());
  return status;
}

RegStatus RegistryStore::query_info_key(const RegKey& key, RegKeyInfo& info) const {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, reg::kQueryValue); status != reg::kSuccess) return status;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* stored = find_key(*tree, root_index(key.root), key.path);
  if (stored == nullptr) return reg::kKeyDeleted;
  info = RegKeyInfo{};
  info.subkey_count = static_cast<std::uint32_t>(stored->subkeys.size());
  for (const StoredKey& subkey : stored->subkeys) {
    info.max_subkey_name_length =
        std::max(info.max_subkey_name_length, static_cast<std::uint32_t>(subkey.name.size()));
  }
  info.value_count = static_cast<std::uint32_t>(stored->values().size());
  for (const StoredValue& value : stored->values()) {
    info.max_value_name_length =
        std::max(info.max_value_name_length, static_cast<std::uint32_t>(value.name.size()));
    info.max_value_data_length =
        std::max(info.max_value_data_length, static_cast<std::uint32_t>(value.data.size()));
  }
  return reg::kSuccess;
}

std::string expand_environment_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const std::size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    if (auto value = environment_value(std::string(text.substr(i + 1, close - i - 1)))) {
      out += *value;
      i = close + 1;
    } else {
      // Not a reference after all: keep the "%" and look again from the next character, so
      // the closing "%" may still open a reference ("50% of %HOME%").
      out += '%';
      ++i;
    }
  }
  return out;
}

}  // namespace keldara
