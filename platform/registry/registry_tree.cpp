/*
 * Holds the registry tree's keys and values in memory and works on them. A key parsed from a file
 * keeps only runs of its value lines; the first call that needs its values (values(), find_value,
 * put_value) decodes those runs into values_ once, drops the runs and merges repeated names.
 * Subkeys stay sorted by compare_ignoring_case, which the binary searches of find_subkey and
 * add_subkey rely on; values are found by a linear walk. split_key_path and find_key turn a
 * backslash path into names and walk them down from a root.
 */
#include "platform/registry/registry_tree.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/registry/registry_lines.h"
#include "platform/registry/registry_value_codec.h"

namespace keldara {
namespace {

// Values of one name become one: the first keeps its place and spelling and takes the type
// and data of the last, as writing them one after the other does.
void merge_values(std::vector<StoredValue>& values) {
  // Fewer than two values cannot repeat a name.
  if (values.size() < 2) return;
  // Most keys name each value once; they need no second list.
  if (values.size() <= 8) {
    // With at most 8 values, at most 28 pairs are compared; when no name repeats, the list is left
    // as it is and nothing is allocated.
    bool twice = false;
    for (std::size_t i = 1; i < values.size() && !twice; ++i) {
      for (std::size_t k = 0; k < i && !twice; ++k)
        twice = equal_ignoring_case(values[k].name, values[i].name);
    }
    if (!twice) return;
  }
  std::vector<StoredValue> kept;
  kept.reserve(values.size());
  // A few values are compared directly; many go through an index of their folded names.
  const bool indexed = values.size() > 8;
  std::unordered_map<std::string, std::size_t> index;
  for (StoredValue& value : values) {
    std::optional<std::size_t> earlier;
    if (indexed) {
      // The slot records kept.size(), the index a new name will take. Example: "A"=1, "b"=2, "a"=3
      // becomes "A"=3, "b"=2.
      const auto [slot, added] = index.try_emplace(fold_case(value.name), kept.size());
      if (!added) earlier = slot->second;
    } else {
      for (std::size_t k = 0; k < kept.size() && !earlier; ++k) {
        if (equal_ignoring_case(kept[k].name, value.name)) earlier = k;
      }
    }
    if (earlier) {
      // Only type and data move, so the first value's place and spelling stay.
      kept[*earlier].type = value.type;
      kept[*earlier].data = std::move(value.data);
    } else {
      kept.push_back(std::move(value));
    }
  }
  values = std::move(kept);
}

// The subkey of that name in keys sorted by their folded names, or where it would go.
template <class Keys>
auto lower_bound_of(Keys& keys, std::string_view name) {
  // Only correct while keys are sorted in the order compare_ignoring_case gives.
  return std::lower_bound(keys.begin(), keys.end(), name, [](const StoredKey& key, std::string_view wanted) {
    return compare_ignoring_case(key.name, wanted) < 0;
  });
}

template <class Key, class Keys>
Key* find_sorted(Keys& keys, std::string_view name) {
  const auto found = lower_bound_of(keys, name);
  if (found == keys.end() || compare_ignoring_case(found->name, name) != 0) return nullptr;
  return &*found;
}

template <class Value, class Values>
Value* find_named(Values& values, std::string_view name) {
  // The first match wins; after decode() merges repeats, there is at most one.
  for (auto& value : values) {
    if (equal_ignoring_case(value.name, name)) return &value;
  }
  return nullptr;
}

}  // namespace

void StoredKey::add_raw_values(const RegistrySource* source, SourceRun run) {
  // Each call replaces the source, so every run of a key is later read from the last source given.
  raw_source_ = source;
  raw_values_.push_back(run);
}

// It is const but fills the mutable members, so const values() and find_value can decode too.
void StoredKey::decode() const {
  if (raw_values_.empty()) return;
  std::string text;
  std::string joined;
  for (const SourceRun run : raw_values_) {
    text.clear();
    // The parse checked these lines, so each one decodes; a source that can no longer be read
    // (a file cut short in place since) gives what it still holds.
    (void)raw_source_->read_into(run.offset, static_cast<std::size_t>(run.length), text);
    // parse_value_line reads from this same reader, so it can take the lines a value goes on over.
    LineReader lines(text);
    while (const std::optional<std::string_view> line = lines.next()) {
      const std::string_view trimmed = trim_whitespace(*line);
      // A run reaches from its first value line to the end of its last, so it may hold blank and
      // comment lines between them.
      if (kind_of(trimmed) != LineKind::kValue) continue;
      StoredValue value;
      Into<std::string> name_sink(value.name);
      Into<std::vector<std::uint8_t>> data_sink(value.data);
      if (parse_value_line(trimmed, lines, name_sink, value.type, data_sink, joined) == ValueLine::kGood) {
        values_.push_back(std::move(value));
      }
    }
  }
  // Once the runs are empty, decode() returns at once and has_values() depends only on values_.
  raw_values_.clear();
  raw_values_.shrink_to_fit();
  raw_source_ = nullptr;
  // Repeats from the file are merged so that the last one wins, as writing them in order would.
  merge_values(values_);
}

const std::vector<StoredValue>& StoredKey::values() const {
  decode();
  return values_;
}
std::vector<StoredValue>& StoredKey::values() {
  decode();
  return values_;
}

StoredKey* StoredKey::find_subkey(std::string_view subkey_name) {
  return find_sorted<StoredKey>(subkeys, subkey_name);
}
const StoredKey* StoredKey::find_subkey(std::string_view subkey_name) const {
  return find_sorted<const StoredKey>(subkeys, subkey_name);
}
StoredValue* StoredKey::find_value(std::string_view value_name) {
  return find_named<StoredValue>(values(), value_name);
}
const StoredValue* StoredKey::find_value(std::string_view value_name) const {
  return find_named<const StoredValue>(values(), value_name);
}

StoredKey& StoredKey::add_subkey(std::string_view subkey_name) {
  const auto place = lower_bound_of(subkeys, subkey_name);
  // An existing key is returned as it is and keeps its first spelling.
  if (place != subkeys.end() && compare_ignoring_case(place->name, subkey_name) == 0) return *place;
  StoredKey key;
  key.name = std::string(subkey_name);
  // Inserting may move the other subkeys and invalidates pointers to them.
  return *subkeys.insert(place, std::move(key));
}

void StoredKey::put_value(std::string_view value_name, std::uint32_t type, std::vector<std::uint8_t> data) {
  // find_value decodes first, so a name from the file is replaced rather than added twice, and a
  // new value goes after the decoded ones.
  if (StoredValue* existing = find_value(value_name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  values_.push_back(StoredValue{std::string(value_name), type, std::move(data)});
}

int root_index(std::uint32_t root_handle) {
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (kRootKeys[i].handle == root_handle) return static_cast<int>(i);
  }
  return -1;
}

bool name_is_storable(std::string_view name) {
  // The length 3 keeps the NUL in the set.
  return name.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

// Example: "a\\\\b\\" gives {"a", "b"}, and "" gives no names, which find_key takes as the root
// itself.
bool split_key_path(std::string_view sub_key, std::vector<std::string>& names) {
  names.clear();
  while (!sub_key.empty()) {
    const std::size_t slash = sub_key.find('\\');
    const std::string_view name = sub_key.substr(0, slash);
    if (!name.empty()) {
      if (name.size() > kMaxKeyNameLength || !name_is_storable(name)) return false;
      names.emplace_back(name);
      if (names.size() > kMaxKeyDepth) return false;
    }
    if (slash == std::string_view::npos) break;
    sub_key.remove_prefix(slash + 1);
  }
  return true;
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
  // Calls the const version; the cast is sound because the tree itself is not const.
  return const_cast<StoredKey*>(find_key(static_cast<const StoredTree&>(tree), root, names));
}

}  // namespace keldara
