#pragma once
// The registry store's keys and values in memory: one tree per root key, subkeys sorted by
// their names without regard to case, values in the order of their creation. A tree parsed
// from a file (registry_store_text.h) keeps each key's value lines undecoded until they are
// first asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_source.h"

namespace keldara {

struct StoredValue {
  std::string name;  // "" is the key's default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct StoredKey {
  std::string name;                // spelling of creation
  std::vector<StoredKey> subkeys;  // sorted by fold_case of their names, no two equal

  // The values, in the order of creation. A key read from a file keeps only where its value
  // lines stand in the file until its values are first asked for, and decodes them then, once:
  // a call reads one key or a few, while a store may hold a hundred thousand.
  const std::vector<StoredValue>& values() const;
  std::vector<StoredValue>& values();
  bool has_values() const { return !values_.empty() || !raw_values_.empty(); }

  // Lookups compare names without regard to case; nullptr when there is none. A subkey is
  // found by binary search; a value by a walk of the key's values.
  StoredKey* find_subkey(std::string_view subkey_name);
  const StoredKey* find_subkey(std::string_view subkey_name) const;
  StoredValue* find_value(std::string_view value_name);
  const StoredValue* find_value(std::string_view value_name) const;
  // The subkey of that name, made (in sorted place) when missing.
  StoredKey& add_subkey(std::string_view subkey_name);
  // Replaces the data of a value of that name (keeping its place and spelling) or appends one.
  void put_value(std::string_view value_name, std::uint32_t type, std::vector<std::uint8_t> data);

  // The value lines still undecoded: runs of whole lines of `source`, in file order, each
  // holding at least one value. Parsing fills them; writing copies them unchanged. The source
  // belongs to the tree (StoredTree::source).
  const std::vector<SourceRun>& raw_values() const { return raw_values_; }
  const RegistrySource* raw_source() const { return raw_source_; }
  void add_raw_values(const RegistrySource* source, SourceRun run);

 private:
  void decode() const;

  mutable std::vector<StoredValue> values_;
  mutable std::vector<SourceRun> raw_values_;
  mutable const RegistrySource* raw_source_ = nullptr;
};

// One tree per root key, in the order of kRootKeys, and the source its keys' raw value lines
// are read from (null for a tree made in memory).
struct StoredTree {
  std::array<StoredKey, 4> roots;
  std::shared_ptr<const RegistrySource> source;
};

// The predefined root keys the store keeps: their handle values and names in the file.
struct RootKeyName {
  std::uint32_t handle;
  std::string_view name;
};
inline constexpr std::array<RootKeyName, 4> kRootKeys = {{
    {0x80000000u, "HKEY_CLASSES_ROOT"},
    {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"},
    {0x80000003u, "HKEY_USERS"},
}};
// The index into StoredTree::roots of a root handle, -1 when the store has no such root.
int root_index(std::uint32_t root_handle);

// The longest key name the store holds, in bytes; longer value names are allowed.
inline constexpr std::size_t kMaxKeyNameLength = 255;
// How deep keys nest below a root key, as on the platform. The bound also keeps the walks of
// the tree, which recurse, from running out of stack on a hand-made file.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;
// Key and value names may hold any byte but these, which would break the line-based file.
bool name_is_storable(std::string_view name);

// Splits a key path into its names; empty names (doubled, leading or closing "\") are skipped.
// False for a name the store cannot hold or a path deeper than kMaxKeyDepth.
bool split_key_path(std::string_view sub_key, std::vector<std::string>& names);

// The key of the root at `root` (an index into StoredTree::roots) with these names below it;
// nullptr when there is none.
const StoredKey* find_key(const StoredTree& tree, int root, const std::vector<std::string>& names);
StoredKey* find_key(StoredTree& tree, int root, const std::vector<std::string>& names);

}  // namespace keldara
