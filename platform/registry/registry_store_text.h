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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keldara {

struct StoredValue {
  std::string name;  // "" is the key's default value
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct StoredKey {
  std::string name;                 // spelling of creation
  std::vector<StoredValue> values;  // in the order of creation
  std::vector<StoredKey> subkeys;   // sorted without regard to case

  // Lookups compare names without regard to case; nullptr when there is none.
  StoredKey* find_subkey(std::string_view subkey_name);
  const StoredKey* find_subkey(std::string_view subkey_name) const;
  StoredValue* find_value(std::string_view value_name);
  const StoredValue* find_value(std::string_view value_name) const;
  // The subkey of that name, made (in sorted place) when missing.
  StoredKey& add_subkey(std::string_view subkey_name);
  // Replaces the data of a value of that name (keeping its place and spelling) or appends one.
  void put_value(std::string_view value_name, std::uint32_t type, std::vector<std::uint8_t> data);
};

// One tree per root key, in the order of kRootKeys.
struct StoredTree {
  std::array<StoredKey, 4> roots;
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
inline constexpr std::size_t kMaxValueNameLength = 16383;
// Key and value names may hold any byte but these, which would break the line-based file.
bool name_is_storable(std::string_view name);

// Parses the file's text. An empty text is an empty registry. On a syntax error, returns false
// and sets error_line (1-based) when given; `tree` is then unspecified.
bool parse_registry_text(std::string_view text, StoredTree& tree, std::size_t* error_line = nullptr);

// The file's text for a tree; parse_registry_text gives the same tree back.
std::string registry_text(const StoredTree& tree);

}  // namespace keldara
