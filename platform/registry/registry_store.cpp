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
      return reg::kDiskFull;
    default:
      return reg::kIoFailed;
  }
}

// Splits a key path into its names; empty names (doubled, leading or closing "\") are skipped.
RegStatus split_key_path(std::string_view sub_key, std::vector<std::string>& names) {
  names.clear();
  while (!sub_key.empty()) {
    const std::size_t slash = sub_key.find('\\');
    const std::string_view name = sub_key.substr(0, slash);
    if (!name.empty()) {
      if (name.size() > kMaxKeyNameLength || !name_is_storable(name)) return reg::kInvalidParameter;
      names.emplace_back(name);
    }
    if (slash == std::string_view::npos) break;
    sub_key.remove_prefix(slash + 1);
  }
  return reg::kSuccess;
}

const StoredKey* find_key(const StoredTree& tree, int root, const std::vector<std::string>& names) {
  const StoredKey* key = &tree.roots[static_cast<std::size_t>(root)];
  for (const std::string& name : names) {
    key = key->find_subkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

StoredKey* find_key(StoredTree& tree, int root, const std::vector<std::string>& names) {
  return const_cast<StoredKey*>(find_key(static_cast<const StoredTree&>(tree), root, names));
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

// The rest of an open file, whose size was `expected` a moment ago.
RegStatus read_all(int fd, std::size_t expected, std::string& text) {
  text.resize(expected);
  std::size_t done = 0;
  while (true) {
    if (done == text.size()) text.resize(text.size() + 4096);
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return status_from_errno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return reg::kSuccess;
}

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
  if (split_key_path(reg::kRunKey, names) != reg::kSuccess) return values;
  const StoredKey* run = find_key(tree, root_index(reg::kLocalMachine), names);
  if (run == nullptr) return values;
  for (const StoredValue& value : run->values) {
    if (value.type == reg::kSz) {
      values.push_back({value.name, value_text(value)});
    } else if (value.type == reg::kExpandSz) {
      values.push_back({value.name, expand_environment_strings(value_text(value))});
    }
  }
  return values;
}

// The lock file's descriptor, held exclusively; closing it lets go.
class StoreLock {
 public:
  StoreLock(const fs::path& path, int timeout_ms) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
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
        status_ = errno == EWOULDBLOCK ? reg::kLockViolation : status_from_errno(errno);
        return;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  RegStatus status() const { return status_; }

 private:
  int fd_ = -1;
  RegStatus status_ = reg::kSuccess;
};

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

RegistryStore::RegistryStore(const Host& host, RegistryStoreOptions options)
    : host_(host),
      options_(std::move(options)),
      file_(host.prefix() / kStoreFileName),
      lock_file_(host.prefix() / kLockFileName) {}

namespace {
FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim)};
}
}  // namespace

RegStatus RegistryStore::load(std::shared_ptr<const StoredTree>& tree) const {
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return status_from_errno(errno);
    tree = std::make_shared<const StoredTree>();
    return reg::kSuccess;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return reg::kAccessDenied;
  }
  const FileStamp stamp = stamp_of(info);
  if (cached_tree_ != nullptr && cached_stamp_ == stamp) {
    ::close(fd);
    tree = cached_tree_;
    return reg::kSuccess;
  }
  std::string text;
  const RegStatus status = read_all(fd, static_cast<std::size_t>(info.st_size), text);
  ::close(fd);
  if (status != reg::kSuccess) return status;
  auto parsed = std::make_shared<StoredTree>();
  if (!parse_registry_text(text, *parsed)) {
    cached_tree_.reset();
    cached_stamp_.reset();
    return reg::kBadDatabase;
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
  if (exists && (old.st_mode & S_IWUSR) == 0) return reg::kAccessDenied;

  const std::string text = registry_text(*tree);
  std::string temp = (file_.parent_path() / ".keldara.reg.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return status_from_errno(errno);
  auto fail = [&](int errnum) {
    ::close(fd);
    ::unlink(temp.c_str());
    return status_from_errno(errnum);
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return status_from_errno(saved);
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return status_from_errno(saved);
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
  StoreLock lock(lock_file_, options_.lock_timeout_ms);
  if (lock.status() != reg::kSuccess) return lock.status();
  std::shared_ptr<const StoredTree> current;
  if (const RegStatus status = load(current); status != reg::kSuccess) return status;
  auto tree = std::make_shared<StoredTree>(*current);
  bool changed = false;
  RegStatus status = change(*tree, changed);
  if (status != reg::kSuccess || !changed) return status;
  status = write(tree);
  // Still under the lock, so two processes never interleave their entries.
  if (status == reg::kSuccess && options_.autostart_folder &&
      run_values_of(*tree) != run_values_of(*current)) {
    sync_autostart(*tree);
  }
  return status;
}

void RegistryStore::sync_autostart(const StoredTree& tree) const {
  // The registry write has succeeded and stays; an entry that cannot be written is not the
  // write's failure, and nothing is logged, so the status is dropped on purpose here.
  (void)sync_autostart_entries(host_, *options_.autostart_folder, run_values_of(tree));
}

RegStatus RegistryStore::sync_autostart() {
  if (!options_.autostart_folder) return reg::kSuccess;
  StoreLock lock(lock_file_, options_.lock_timeout_ms);
  if (lock.status() != reg::kSuccess) return lock.status();
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const Status synced = sync_autostart_entries(host_, *options_.autostart_folder, run_values_of(*tree));
  return synced.ok() ? reg::kSuccess : reg::kIoFailed;
}

std::vector<RunValue> RegistryStore::run_values() const {
  std::shared_ptr<const StoredTree> tree;
  if (load(tree) != reg::kSuccess) return {};
  return run_values_of(*tree);
}

RegStatus RegistryStore::open_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access,
                                  RegKey& key) const {
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (const RegStatus status = split_key_path(sub_key, names); status != reg::kSuccess) return status;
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
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (const RegStatus status = split_key_path(sub_key, names); status != reg::kSuccess) return status;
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
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  if (const RegStatus status = split_key_path(sub_key, names); status != reg::kSuccess) return status;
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
  if (const RegStatus status = check_handle(key, reg::kSetValue); status != reg::kSuccess) return status;
  return modify([&](StoredTree& tree, bool& changed) {
    StoredKey* stored = find_key(tree, root_index(key.root), key.path);
    if (stored == nullptr) return reg::kKeyDeleted;
    StoredValue* value = stored->find_value(name);
    if (value == nullptr) return reg::kFileNotFound;
    stored->values.erase(stored->values.begin() + (value - stored->values.data()));
    changed = true;
    return reg::kSuccess;
  });
}

RegStatus RegistryStore::enum_key(const RegKey& key, std::uint32_t index, std::span<char> name) const {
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
  if (const RegStatus status = check_handle(key, reg::kQueryValue); status != reg::kSuccess) return status;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* stored = find_key(*tree, root_index(key.root), key.path);
  if (stored == nullptr) return reg::kKeyDeleted;
  if (index >= stored->values.size()) return reg::kNoMoreItems;
  const std::string& found = stored->values[index].name;
  const RegStatus status = copy_listed_name(found, name);
  if (status == reg::kSuccess && length != nullptr) *length = static_cast<std::uint32_t>(found.size());
  return status;
}

RegStatus RegistryStore::query_info_key(const RegKey& key, RegKeyInfo& info) const {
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
  info.value_count = static_cast<std::uint32_t>(stored->values.size());
  for (const StoredValue& value : stored->values) {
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
