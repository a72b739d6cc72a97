#pragma once
// RegistryStore: the host's registry, kept in the prefix in the file "keldara.reg" (REGEDIT4
// text, see registry_store_text.h; the name cannot clash with the hive files of a Wine prefix).
// It offers the platform's registry functions with their status codes: open, create, query,
// set, delete and enumerate keys and values, close.
//
// Keys: one tree per root key (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS); names compare without regard to case and keep the spelling of their creation.
// In a key path "\" separates names and empty names are skipped, so "a\\b\" is "a\b" and ""
// is the root key itself. A key name has 1 to 255 bytes, a value name up to 16383; neither
// may hold a line break or a zero byte (87). Values keep any type number and any data.
//
// Every call looks at the file afresh; its parse is kept between calls only while the file's
// identity, size and change times stay the same (an edit or a replacement changes them). A
// handle holds the key's path and the rights it was opened with, never an open file. Calls that change
// something take the advisory lock of the file "keldara.reg.lock" (flock, so threads and processes exclude
// each other), read the file again, change it and replace it atomically (temporary file, fsync, rename, fsync
// of the folder) before letting go, so two processes never lose each other's changes. Readers take no lock:
// they see the old file or the new one.
//
// A file that cannot be parsed (hand-edited with errors, cut short) is never replaced: every
// call fails with 1009, so reads give their callers' defaults. A store file without its
// owner's write bit, or in a folder that cannot be written, fails writes with 5. A call that
// fails for a reason of the file (damaged, a folder, unreadable, the disk full, the lock held
// elsewhere too long) keeps that reason for last_failure(), as the platform keeps its last error.
//
// A caller may hold the lock across several calls (Lock below), so that they and whatever it
// does between them are one change to other processes: the program saves its schedule and
// writes its Run value that way. Calls of this object inside take no lock of their own.
//
// What must stay in line with the store hears of its writes through the hook of its options,
// under the same lock: the desktop's autostart entries of the Run key
// (platform/freedesktop/run_key_sync.h), which live in a library above this one.
//
// Size: every call reads (when the file changed) and parses the file, and a change writes it
// whole, so a call costs O(n log n) in the size of the store; nothing is quadratic.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/fs/host.h"

namespace keldara {

struct StoredKey;
struct StoredTree;

namespace reg {
// Predefined root keys.
inline constexpr std::uint32_t kClassesRoot = 0x80000000u;
inline constexpr std::uint32_t kCurrentUser = 0x80000001u;
inline constexpr std::uint32_t kLocalMachine = 0x80000002u;
inline constexpr std::uint32_t kUsers = 0x80000003u;

// Value types.
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kDwordBigEndian = 5;
inline constexpr std::uint32_t kLink = 6;
inline constexpr std::uint32_t kMultiSz = 7;
inline constexpr std::uint32_t kResourceList = 8;

// Access rights of a handle.
inline constexpr std::uint32_t kQueryValue = 0x01;
inline constexpr std::uint32_t kSetValue = 0x02;
inline constexpr std::uint32_t kCreateSubKey = 0x04;
inline constexpr std::uint32_t kEnumerateSubKeys = 0x08;
inline constexpr std::uint32_t kNotify = 0x10;
inline constexpr std::uint32_t kCreateLink = 0x20;

// Status codes.
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kFileNotFound = 2;
inline constexpr std::int32_t kAccessDenied = 5;
inline constexpr std::int32_t kInvalidHandle = 6;
inline constexpr std::int32_t kInvalidData = 13;
inline constexpr std::int32_t kLockViolation = 33;
inline constexpr std::int32_t kInvalidParameter = 87;
inline constexpr std::int32_t kDiskFull = 112;
inline constexpr std::int32_t kMoreData = 234;
inline constexpr std::int32_t kNoMoreItems = 259;
inline constexpr std::int32_t kBadDatabase = 1009;
inline constexpr std::int32_t kIoFailed = 1016;
inline constexpr std::int32_t kKeyDeleted = 1018;

// The key whose values run at the user's login.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}  // namespace reg

using RegStatus = std::int32_t;

// An open key. Closing it only forgets it; it holds no file.
struct RegKey {
  std::uint32_t root = 0;
  std::vector<std::string> path;  // key names below the root, as stored when opened
  std::uint32_t access = 0;
  bool open = false;
};

struct RegKeyInfo {
  std::uint32_t subkey_count = 0;
  std::uint32_t max_subkey_name_length = 0;  // bytes, without a terminating zero
  std::uint32_t value_count = 0;
  std::uint32_t max_value_name_length = 0;  // bytes, without a terminating zero
  std::uint32_t max_value_data_length = 0;
};

class RegistryStore;

// Told of every change the store makes, under the store's lock, so that what is kept in line
// with the store changes with it and two processes never interleave what they do. Before a
// change it is shown the store and its tree as they are, and returns what to do once the
// changed tree has been written (nothing when empty). A change that fails or changes nothing
// writes nothing, and what the hook returned is then not called.
using RegistryChangeHook = std::function<std::function<void(const StoredTree& written)>(
    const RegistryStore& store, const StoredTree& before)>;

struct RegistryStoreOptions {
  // The folder of the desktop's autostart entries; nullopt keeps none (tests, and every
  // process that must not touch the user's login). The store only keeps it for the Run key's
  // sync, which with_autostart() (platform/freedesktop/run_key_sync.h) sets up with it.
  std::optional<std::filesystem::path> autostart_folder;
  // How long a writer waits for another process's lock before giving up with 33.
  int lock_timeout_ms = 10000;
  // Told of every change; none by default.
  RegistryChangeHook on_change = nullptr;
};

class RegistryStore {
 public:
  // The store lives in host.prefix(); `host` maps the Run key's programs and must outlive it.
  explicit RegistryStore(const Host& host, RegistryStoreOptions options = {});
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const Host& host() const { return host_; }
  std::filesystem::path file() const { return file_; }
  std::filesystem::path lock_file() const { return lock_file_; }
  const std::optional<std::filesystem::path>& autostart_folder() const { return options_.autostart_folder; }

  // Holds the store's lock for its lifetime (see above); nests. status() fails (70, naming the
  // lock file) when another process held the lock past the options' timeout, and then
  // nothing is held: the calls inside take the lock themselves.
  class Lock {
   public:
    explicit Lock(RegistryStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    const Status& status() const { return status_; }

   private:
    RegistryStore& store_;
    Status status_;
  };

  // Why the last call failed, when it failed for a reason of the file: an Error whose source
  // is the store file (or the lock file) and whose description gives the reason ("the file is
  // damaged: line 7 is not ...", "Disk full"). Success after a call that did not fail so; a
  // missing key or value, or a right the handle lacks, is the caller's affair and leaves none.
  Status last_failure() const;

  // Opens an existing key. Errors: 6 for an unknown root, 2 when the key is missing,
  // 87 for a name the store cannot hold, 1009 for a damaged file, 5 for an unreadable one.
  RegStatus open_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access, RegKey& key) const;
  // Opens a key, making it and every missing key above it first. `created` (when given) tells
  // whether the key was made. Errors as open_key, and those of a write.
  RegStatus create_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access, RegKey& key,
                       bool* created = nullptr);
  // Deletes a key that has no subkeys, with its values. Errors: 2 when missing, 5 for a key
  // with subkeys or a root key itself, and those of a write.
  RegStatus delete_key(std::uint32_t root, std::string_view sub_key);
  void close_key(RegKey& key) const;

  // The stored type and size of a value; its data when `data` is large enough. A buffer
  // smaller than the data (the probe: an empty one) gives 234 with type and size set, unless
  // the value has no data. Errors: 2 when the value is missing, 1018 when the key has been
  // deleted since it was opened, 5 without query access.
  RegStatus query_value(const RegKey& key, std::string_view name, std::uint32_t* type,
                        std::span<std::uint8_t> data, std::uint32_t* size) const;
  // Makes or replaces a value; needs set-value access.
  RegStatus set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data);
  // Errors: 2 when the value is missing; needs set-value access.
  RegStatus delete_value(const RegKey& key, std::string_view name);

  // The name of the subkey at `index` (in sorted order) and a terminating zero into `name`;
  // 234 when they do not fit, 259 past the last. Needs enumerate access.
  RegStatus enum_key(const RegKey& key, std::uint32_t index, std::span<char> name) const;
  // The name of the value at `index` (in the order of creation) and a terminating zero into
  // `name`; `length` receives the name's length. 234 when they do not fit, 259 past the last.
  // Needs query access.
  RegStatus enum_value(const RegKey& key, std::uint32_t index, std::span<char> name,
                       std::uint32_t* length) const;
  // Counts and longest names of a key. Needs query access.
  RegStatus query_info_key(const RegKey& key, RegKeyInfo& info) const;

  // The whole tree as the file holds it now (empty when there is no file), for readers that
  // look at more than one key at once (the Run key's sync). Fails (1009, 5, ...) only for a
  // reason of the file, which last_failure() then tells.
  RegStatus read_tree(std::shared_ptr<const StoredTree>& tree) const;

 private:
  class FileLock;

  // The current tree (empty when there is no file), shared with the cache.
  RegStatus load(std::shared_ptr<const StoredTree>& tree) const;
  // Runs `change` on the current tree under the lock and writes the tree when it says so.
  RegStatus modify(const std::function<RegStatus(StoredTree&, bool& changed)>& change);
  RegStatus write(std::shared_ptr<const StoredTree> tree);
  // The key of an open handle that has `access`, as the file holds it now (`tree` keeps it):
  // the checks and the read of every call that reads through a handle. 1018 when the key has
  // been deleted since the handle was opened.
  RegStatus read_key(const RegKey& key, std::uint32_t access, std::shared_ptr<const StoredTree>& tree,
                     const StoredKey*& stored) const;
  // Takes the lock unless a Lock holds it; `taken` then holds it until it goes.
  RegStatus lock_unless_held(std::unique_ptr<FileLock>& taken);
  // Keeps the reason of a failure of the file for last_failure(); returns `status`.
  RegStatus fail(RegStatus status, std::string reason, const std::filesystem::path& about) const;
  RegStatus fail_errno(RegStatus status, int errnum, const std::string& what,
                       const std::filesystem::path& about) const;

  const Host& host_;
  RegistryStoreOptions options_;
  std::filesystem::path file_;
  std::filesystem::path lock_file_;
  mutable std::optional<FileStamp> cached_stamp_;
  mutable std::shared_ptr<const StoredTree> cached_tree_;
  mutable std::optional<Error> last_failure_;
  std::unique_ptr<FileLock> held_lock_;
  int lock_depth_ = 0;
};

}  // namespace keldara
