/*
 * Reads the Run key values of HKEY_LOCAL_MACHINE out of a stored registry tree and hands them to
 * sync_autostart_entries, which turns them into autostart entries. with_autostart hooks this into
 * a store's writes: the hook copies the Run values before a write and syncs only when they differ
 * afterwards. sync_autostart and login_entry take the store's lock through locked_tree and read
 * the tree while holding it.
 */
#include "platform/freedesktop/run_key_sync.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "platform/base/text.h"
#include "platform/registry/environment_strings.h"
#include "platform/registry/registry_tree.h"

namespace keldara {
namespace {

// The text of a type 1 or 2 value: its bytes up to the first zero.
std::string value_text(const StoredValue& value) {
  // A value with no zero byte yields all its bytes.
  const auto end = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
  return std::string(value.data.begin(), end);
}

std::vector<RunValue> run_values_of(const StoredTree& tree) {
  std::vector<RunValue> values;
  std::vector<std::string> names;
  // A Run key path that cannot be split, or a missing Run key, gives no values rather than a
  // failure.
  if (!split_key_path(reg::kRunKey, names)) return values;
  const StoredKey* run = find_key(tree, root_index(reg::kLocalMachine), names);
  if (run == nullptr) return values;
  for (const StoredValue& value : run->values()) {
    // Values of any other type are skipped.
    if (value.type == reg::kSz) {
      values.push_back({value.name, value_text(value)});
    } else if (value.type == reg::kExpandSz) {
      values.push_back({value.name, expand_environment_strings(value_text(value))});
    }
  }
  return values;
}

// REQUIRES: store.autostart_folder()
Status sync_entries(const RegistryStore& store, const StoredTree& tree) {
  return sync_autostart_entries(store.host(), *store.autostart_folder(), run_values_of(tree));
}

// The store's tree under its lock, which `lock` holds until it goes; the store's failure when
// it cannot be had.
Result<std::shared_ptr<const StoredTree>> locked_tree(RegistryStore& store,
                                                      std::optional<RegistryStore::Lock>& lock) {
  // The lock lives in the caller's optional, so it stays held for as long as the caller uses the
  // tree.
  lock.emplace(store);
  if (!lock->status().ok()) return lock->status().error();
  std::shared_ptr<const StoredTree> tree;
  if (store.read_tree(tree) != reg::kSuccess) return store.last_failure().error();
  return tree;
}

}  // namespace

RegistryStoreOptions with_autostart(std::optional<std::filesystem::path> folder,
                                    RegistryStoreOptions options) {
  options.autostart_folder = std::move(folder);
  // Called with the tree before a write, it returns the function to run with the written tree. It
  // returns an empty function when there is no autostart folder.
  options.on_change = [](const RegistryStore& store,
                         const StoredTree& before) -> std::function<void(const StoredTree&)> {
    if (!store.autostart_folder()) return {};
    // The Run values are copied now, before the write. The store is captured by reference, so the
    // returned function must run while the store exists.
    return [&store, run_before = run_values_of(before)](const StoredTree& written) {
      // An entry that cannot be written is not the write's failure (see the header).
      if (run_values_of(written) != run_before) (void)sync_entries(store, written);
    };
  };
  return options;
}

std::vector<RunValue> run_values(const RegistryStore& store) {
  std::shared_ptr<const StoredTree> tree;
  // Read without the store's lock; a failed read gives an empty list.
  if (store.read_tree(tree) != reg::kSuccess) return {};
  return run_values_of(*tree);
}

Status sync_autostart(RegistryStore& store) {
  if (!store.autostart_folder()) return Status::success();
  std::optional<RegistryStore::Lock> lock;
  const Result<std::shared_ptr<const StoredTree>> tree = locked_tree(store, lock);
  if (!tree.ok()) return tree.error();
  return sync_entries(store, *tree.value());
}

Result<LoginEntry> login_entry(RegistryStore& store, std::string_view value_name) {
  std::optional<RegistryStore::Lock> lock;
  const Result<std::shared_ptr<const StoredTree>> tree = locked_tree(store, lock);
  if (!tree.ok()) return tree.error();
  const std::string where =
      "HKEY_LOCAL_MACHINE\\" + std::string(reg::kRunKey) + "\\" + std::string(value_name);
  const std::vector<RunValue> values = run_values_of(*tree.value());
  // The first value whose name matches, ignoring case.
  const auto value = std::find_if(values.begin(), values.end(), [&](const RunValue& run) {
    return equal_ignoring_case(run.name, value_name);
  });
  if (value == values.end()) {
    return Error(error_number::kFileNotFound, "there is no such Run value of type 1 or 2", where);
  }
  Result<HostCommand> command = login_command(store.host(), value->command_line);
  // The failure keeps its number and description but names the Run value's full path.
  if (!command.ok()) return Error(command.error().number(), command.error().description(), where);
  LoginEntry entry{{}, command.value().program, command.value().arguments};
  const std::optional<std::filesystem::path>& folder = store.autostart_folder();
  if (!folder) return entry;
  // Syncing first makes the entry exist before its file name is looked up.
  if (Status synced = sync_entries(store, *tree.value()); !synced.ok()) return synced.error();
  Result<std::filesystem::path> file = autostart_entry_file(store.host(), *folder, *value);
  if (!file.ok()) return file.error();
  entry.file = std::move(file).value();
  return entry;
}

}  // namespace keldara
