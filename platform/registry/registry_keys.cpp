/*
 * Implements the handle-based registry calls of RegistryStore over a stored tree of keys and
 * values. Reads go through read_key, which checks the handle's open flag, root and access bits,
 * loads the tree and finds the key by its stored path. Writes go through modify, with a callback
 * that edits the tree and sets changed when it altered something. A RegKey is looked up again on
 * each call, so a key deleted after it was opened yields kKeyDeleted. Every call except close_key
 * clears last_failure_ first.
 */
#include <algorithm>
#include <limits>

#include "platform/registry/registry_store.h"
#include "platform/registry/registry_tree.h"

namespace keldara {
namespace {

// The checks every call on a handle makes before it reads the store.
RegStatus check_handle(const RegKey& key, std::uint32_t needed_access) {
  // A negative root_index means an unknown root. One matching bit of needed_access is enough.
  if (!key.open || root_index(key.root) < 0) return reg::kInvalidHandle;
  if ((key.access & needed_access) == 0) return reg::kAccessDenied;
  return reg::kSuccess;
}

RegStatus check_value_name(std::string_view name) {
  // Checked before modify, so a name that is too long or cannot be stored changes nothing.
  if (name.size() > kMaxValueNameLength || !name_is_storable(name)) return reg::kInvalidParameter;
  return reg::kSuccess;
}

// Hands a listed key or value name to the caller's buffer with its closing NUL, as the
// listing calls of the platform do; a buffer too small for both gets nothing.
RegStatus copy_listed_name(const std::string& found, std::span<char> name) {
  // The NUL counts: a 5-character name needs 6 bytes, and with 5 the caller gets kMoreData and an
  // untouched buffer.
  if (found.size() + 1 > name.size()) return reg::kMoreData;
  std::copy(found.begin(), found.end(), name.begin());
  name[found.size()] = '\0';
  return reg::kSuccess;
}

}  // namespace

// tree keeps the loaded tree alive for the caller, because stored points into it.
RegStatus RegistryStore::read_key(const RegKey& key, std::uint32_t access,
                                  std::shared_ptr<const StoredTree>& tree, const StoredKey*& stored) const {
  last_failure_.reset();
  if (const RegStatus status = check_handle(key, access); status != reg::kSuccess) return status;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  stored = find_key(*tree, root_index(key.root), key.path);
  return stored == nullptr ? reg::kKeyDeleted : reg::kSuccess;
}

RegStatus RegistryStore::open_key(std::uint32_t root, std::string_view sub_key, std::uint32_t access,
                                  RegKey& key) const {
  last_failure_.reset();
  const int index = root_index(root);
  if (index < 0) return reg::kInvalidHandle;
  std::vector<std::string> names;
  // When names comes back empty, the handle names the root key itself.
  if (!split_key_path(sub_key, names)) return reg::kInvalidParameter;
  std::shared_ptr<const StoredTree> tree;
  if (const RegStatus status = load(tree); status != reg::kSuccess) return status;
  const StoredKey* found = &tree->roots[static_cast<std::size_t>(index)];
  std::vector<std::string> path;
  for (const std::string& name : names) {
    found = found->find_subkey(name);
    if (found == nullptr) return reg::kFileNotFound;
    // The path holds the names as stored, which later calls use to find the key again.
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
  // changed is set only when a key was added, so create_key on an existing path leaves the store
  // as it was.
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
  // created tells whether any key along the path was made, not only the last one.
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
    // The index comes from a pointer difference, since victim points into parent->subkeys.
    parent->subkeys.erase(parent->subkeys.begin() + (victim - parent->subkeys.data()));
    changed = true;
    return reg::kSuccess;
  });
}

void RegistryStore::close_key(RegKey& key) const {
  // Only the handle is reset; nothing in the store changes.
  key = RegKey{};
}

RegStatus RegistryStore::query_value(const RegKey& key, std::string_view name, std::uint32_t* type,
                                     std::span<std::uint8_t> data, std::uint32_t* size) const {
  std::shared_ptr<const StoredTree> tree;
  const StoredKey* stored = nullptr;
  if (const RegStatus status = read_key(key, reg::kQueryValue, tree, stored); status != reg::kSuccess)
    return status;
  const StoredValue* value = stored->find_value(name);
  if (value == nullptr) return reg::kFileNotFound;
  if (type != nullptr) *type = value->type;
  // type and size are set even when the buffer is too small, so an empty span asks for the size
  // and a second call fetches the data.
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
  // Data sizes are reported as 32-bit counts, so larger data is refused before anything is stored.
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
  // Needs kSetValue access like set_value, but the name is not checked; an unknown name just gives
  // kFileNotFound.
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
  std::shared_ptr<const StoredTree> tree;
  const StoredKey* stored = nullptr;
  if (const RegStatus status = read_key(key, reg::kEnumerateSubKeys, tree, stored); status != reg::kSuccess)
    return status;
  // Indexes follow the stored order of subkeys, so deleting one while listing shifts the indexes
  // of those after it.
  if (index >= stored->subkeys.size()) return reg::kNoMoreItems;
  return copy_listed_name(stored->subkeys[index].name, name);
}

RegStatus RegistryStore::enum_value(const RegKey& key, std::uint32_t index, std::span<char> name,
                                    std::uint32_t* length) const {
  std::shared_ptr<const StoredTree> tree;
  const StoredKey* stored = nullptr;
  if (const RegStatus status = read_key(key, reg::kQueryValue, tree, stored); status != reg::kSuccess)
    return status;
  if (index >= stored->values().size()) return reg::kNoMoreItems;
  const std::string& found = stored->values()[index].name;
  const RegStatus status = copy_listed_name(found, name);
  // length excludes the NUL and is written only on success.
  if (status == reg::kSuccess && length != nullptr) *length = static_cast<std::uint32_t>(found.size());
  return status;
}

RegStatus RegistryStore::query_info_key(const RegKey& key, RegKeyInfo& info) const {
  std::shared_ptr<const StoredTree> tree;
  const StoredKey* stored = nullptr;
  if (const RegStatus status = read_key(key, reg::kQueryValue, tree, stored); status != reg::kSuccess)
    return status;
  // All lengths count bytes of names or data, without a closing NUL; a key with no subkeys or
  // values reports zeros.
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

}  // namespace keldara
