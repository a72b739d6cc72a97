#pragma once
// The registry store's data in memory and in its file. The file is the REGEDIT4 export syntax,
// so a person can read it and fix it with a text editor:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]
//   "Keldara"="C:\\Program Files\\Keldara\\Keldara.exe /s"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,03
//   @="the key's default value"
//
// Texts of type 1 that end with their one terminating zero and hold no line break are written
// as quoted text ("\\" and "\"" are the only escapes); dwords of four bytes as dword:; every
// other value as hex(type):bytes, wrapped with "\" at the end of the line as the export does.
// A key is written when it has values or no subkeys; the keys above it are implied.
//
// Reading is strict, because a damaged file must never be taken for a smaller registry and
// then written back without what it lost: a file that is not empty must start with the line
// REGEDIT4 and end with a line break (a file cut short mid-line has none), and every other
// line must be blank, a comment (";"), a key header or a value of the syntax above.
//
// Size: parsing, writing and looking up cost O(n log n) or less in the number of keys and
// values, whatever their order in the file (a hand-edited file may repeat a key or list it out
// of order), so a store of a hundred thousand keys still answers in a fraction of a second.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keldara {

struct StoredValue {
  std::string name;  // "" is the key's default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// The text a tree was parsed from, read again for its keys' raw value lines: a text in memory,
// or the store file itself, held open for as long as a tree needs it (registry_store.cpp).
class RegistrySource {
 public:
  virtual ~RegistrySource() = default;
  // Reads the bytes from `offset` on into `into`, as many as fit or as there are; nullopt when
  // they cannot be read. The count is less than the room only at the end of the text.
  virtual std::optional<std::size_t> read(std::uint64_t offset, std::span<char> into) const = 0;
  // Appends `length` bytes from `offset` on (fewer at the end of the text) to `out`.
  bool read_into(std::uint64_t offset, std::size_t length, std::string& out) const;
};

// A text in memory as a source.
class TextSource final : public RegistrySource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::size_t> read(std::uint64_t offset, std::span<char> into) const override;

 private:
  std::string text_;
};

// A run of whole lines of a source: where it starts and how long it is.
struct SourceRun {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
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

// Where and why a text is not a registry file.
struct RegistryTextProblem {
  std::size_t line = 0;  // 1-based
  std::string reason;    // "line 7 is not a key, a value or a comment"
};

// Parses the text of `source`, every line of it, so that a damaged file is always refused; the
// text is read a piece at a time, so a large file never sits in memory whole. An empty text is
// an empty registry. On a syntax error (or a source that cannot be read), returns false and
// fills `problem` when given; `tree` is then unspecified. The tree keeps `source`.
bool parse_registry_source(std::shared_ptr<const RegistrySource> source, StoredTree& tree,
                           RegistryTextProblem* problem = nullptr);
// The same for a text in memory; the tree keeps a copy.
bool parse_registry_text(std::string_view text, StoredTree& tree, RegistryTextProblem* problem = nullptr);

// The file's text for a tree; parse_registry_text gives the same tree back. Decoded values are
// written in the form above; raw value lines are copied as they stand. The text goes to `out`
// in pieces, in order; a piece lives only for the call. Stops when `out` returns false.
bool write_registry_text(const StoredTree& tree, const std::function<bool(std::string_view)>& out);
// The whole text at once.
std::string registry_text(const StoredTree& tree);

}  // namespace keldara
