/*
 * Converts between a tree of stored keys and a line-based text format that begins with a
 * "REGEDIT4" header line. parse_registry_text splits the text into lines and skips blanks and ";"
 * comments. Each "[ROOT\a\b]" header selects or creates a key through key_of_header and
 * add_subkey, and each value line after it is decoded by take_quoted and parse_data and stored
 * with put_value. registry_text walks each root in kRootKeys order through append_key and
 * append_value, which pick quoted text, "dword:" or wrapped hex so the parser reads the same bytes
 * back. Name lookups ignore case, and add_subkey keeps subkeys in case-insensitive order.
 */
#include "platform/registry/registry_store_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/base/text.h"

namespace keldara {
namespace {

// Must be the first line of parsed text, compared after trimming; the writer puts it first
// followed by a blank line.
constexpr std::string_view kHeaderLine = "REGEDIT4";
// Type 1 is quoted text stored with a closing zero byte, type 3 is plain "hex:" data and type 4 is
// a little-endian 32-bit number.
constexpr std::uint32_t kTypeSz = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
// Hex data is wrapped before this column, as the export wraps it.
constexpr std::size_t kWrapColumn = 76;

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which every caller treats
// as a parse failure.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the start of `text` ("\\" and "\"" are its escapes); on success
// removes it from `text`.
std::optional<std::string> take_quoted(std::string_view& text) {
  // For text `"a\"b" x` the result is a"b and `text` is left as ` x`; on failure `text` is
  // unchanged.
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // Only the two escapes that append_quoted writes are accepted; any other character after a
      // backslash, or a backslash at the end, fails.
      if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return std::nullopt;
      out += text[++i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Comma-separated bytes of two hex digits at most; blanks around them are allowed.
std::optional<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  text = trim_whitespace(text);
  // Blank text gives zero bytes, so a bare "hex:" reads as empty data.
  if (text.empty()) return bytes;
  // Each byte takes about three characters ("xx,"), hence the size divided by 3.
  bytes.reserve(text.size() / 3 + 1);
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim_whitespace(text.substr(0, comma));
    // An empty item rejects "01,,02" and a closing "01,"; more than two digits is rejected so the
    // value fits a byte. Example: " 0a, ff " gives {0x0a, 0xff}.
    if (item.empty() || item.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : item) {
      const int digit = hex_digit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
    if (comma == std::string_view::npos) return bytes;
    text.remove_prefix(comma + 1);
  }
}

// The data part of a value line (after "="), with continuation lines already joined.
bool parse_data(std::string_view text, std::uint32_t& type, std::vector<std::uint8_t>& data) {
  text = trim_whitespace(text);
  // Nothing but blanks may follow the closing quote; the text is stored with a zero byte appended.
  if (!text.empty() && text.front() == '"') {
    auto value = take_quoted(text);
    if (!value || !trim_whitespace(text).empty()) return false;
    type = kTypeSz;
    data.assign(value->begin(), value->end());
    data.push_back(0);
    return true;
  }
  if (starts_with_ignoring_case(text, "dword:")) {
    const std::string_view digits = trim_whitespace(text.substr(6));
    // At most eight digits keep the value within 32 bits; "dword:00000102" stores {0x02, 0x01,
    // 0x00, 0x00}.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      const int digit = hex_digit(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = kTypeDword;
    data = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return true;
  }
  if (!starts_with_ignoring_case(text, "hex")) return false;
  text.remove_prefix(3);
  type = kTypeBinary;
  // "hex(N):" sets type N, written in hex with one to eight digits: close == 1 is empty
  // parentheses and close > 9 means more than eight digits. "hex(7):01" gives type 7 with {0x01};
  // without parentheses the type stays 3.
  if (!text.empty() && text.front() == '(') {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) return false;
    std::uint32_t value = 0;
    for (char c : text.substr(1, close - 1)) {
      const int digit = hex_digit(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = value;
    text.remove_prefix(close + 1);
  }
  if (text.empty() || text.front() != ':') return false;
  auto bytes = parse_hex_bytes(text.substr(1));
  if (!bytes) return false;
  data = std::move(*bytes);
  return true;
}

// The lines of a text, each without its line break (a closing "\r" of CR LF files removed).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A closing "\n" adds no empty last line because the loop stops once start reaches the end;
  // inner empty lines are kept so index i is line i + 1.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A header's key path "ROOT\a\b": the root's index and the key, made when missing.
StoredKey* key_of_header(std::string_view path, StoredTree& tree) {
  // The root name before the first "\" is matched case-insensitively, and its index into kRootKeys
  // is also its index into tree.roots; an unknown root yields null.
  const std::size_t slash = path.find('\\');
  const std::string_view root_name = path.substr(0, slash);
  StoredKey* key = nullptr;
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (equal_ignoring_case(root_name, kRootKeys[i].name)) key = &tree.roots[i];
  }
  if (key == nullptr) return nullptr;
  if (slash == std::string_view::npos) return key;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const std::size_t next = rest.find('\\');
    const std::string_view component = rest.substr(0, next);
    // An empty component (a doubled or closing "\") is not something the store writes.
    if (component.empty() || component.size() > kMaxKeyNameLength || !name_is_storable(component)) {
      return nullptr;
    }
    // add_subkey returns an existing key or creates it, so a header makes every missing key along
    // its path.
    key = &key->add_subkey(component);
    if (next == std::string_view::npos) return key;
    rest.remove_prefix(next + 1);
  }
}

// Escapes exactly the two characters that take_quoted unescapes.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A type-1 value written as quoted text reads back the same bytes.
bool writes_as_quoted_text(const StoredValue& value) {
  // Only type-1 data ending in its zero byte, with no other zero, CR or LF before it, can be
  // quoted: a zero would end the text and a line break would split the line. Anything else falls
  // through to "hex(1):".
  if (value.type != kTypeSz || value.data.empty() || value.data.back() != 0) return false;
  return std::none_of(value.data.begin(), value.data.end() - 1,
                      [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

void append_value(std::string& out, const StoredValue& value) {
  const std::size_t line_start = out.size();
  // An empty name is written as "@", the only way the parser accepts an empty name.
  if (value.name.empty()) {
    out += '@';
  } else {
    append_quoted(out, value.name);
  }
  out += '=';
  if (writes_as_quoted_text(value)) {
    append_quoted(out,
                  std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  } else if (value.type == kTypeDword && value.data.size() == 4) {
    char buffer[16];
    // Reassembles the little-endian bytes; type-4 data of any length other than 4 is written as
    // "hex(4):" instead.
    const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                 (static_cast<std::uint32_t>(value.data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
    out += buffer;
  } else {
    char buffer[24];
    if (value.type == kTypeBinary) {
      out += "hex:";
    } else {
      std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
      out += buffer;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + value.data.size() * 3 + value.data.size() / 24 * 5);
    // The column counts from the start of this value line, so a long name moves the first wrap
    // earlier.
    std::size_t column = out.size() - line_start;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      if (i > 0) {
        out += ',';
        ++column;
        // After a comma, wraps when the next two digits would pass column 76; the line ends with
        // "\" and the next starts with two spaces, which the parser trims and joins.
        if (column + 3 > kWrapColumn) {
          out += "\\\n  ";
          column = 2;
        }
      }
      out += kDigits[value.data[i] >> 4];
      out += kDigits[value.data[i] & 0xF];
      column += 2;
    }
  }
  out += '\n';
}

void append_key(std::string& out, const StoredKey& key, const std::string& path, bool is_root) {
  // A header is written for a key with values, or for a non-root key with no subkeys so that empty
  // keys come back when parsed; a key with only subkeys is recreated by its subkeys' headers. Each
  // section ends with a blank line.
  if (!key.values.empty() || (!is_root && key.subkeys.empty())) {
    out += '[';
    out += path;
    out += "]\n";
    for (const StoredValue& value : key.values) append_value(out, value);
    out += '\n';
  }
  for (const StoredKey& subkey : key.subkeys) append_key(out, subkey, path + '\\' + subkey.name, false);
}

template <class Key, class Items>
auto find_named(Items& items, std::string_view name) -> Key* {
  for (auto& item : items) {
    if (item.name == name || equal_ignoring_case(item.name, name)) return &item;
  }
  return nullptr;
}

}  // namespace

StoredKey* StoredKey::find_subkey(std::string_view subkey_name) {
  return find_named<StoredKey>(subkeys, subkey_name);
}
const StoredKey* StoredKey::find_subkey(std::string_view subkey_name) const {
  return find_named<const StoredKey>(subkeys, subkey_name);
}
StoredValue* StoredKey::find_value(std::string_view value_name) {
  return find_named<StoredValue>(values, value_name);
}
const StoredValue* StoredKey::find_value(std::string_view value_name) const {
  return find_named<const StoredValue>(values, value_name);
}

StoredKey& StoredKey::add_subkey(std::string_view subkey_name) {
  // A case-insensitive match returns the existing key with its spelling unchanged; otherwise the
  // new key goes before the first greater name, keeping case-insensitive order.
  if (StoredKey* existing = find_subkey(subkey_name)) return *existing;
  const auto place = std::find_if(subkeys.begin(), subkeys.end(), [&](const StoredKey& key) {
    return compare_ignoring_case(key.name, subkey_name) > 0;
  });
  StoredKey key;
  key.name = std::string(subkey_name);
  return *subkeys.insert(place, std::move(key));
}

void StoredKey::put_value(std::string_view value_name, std::uint32_t type, std::vector<std::uint8_t> data) {
  // An existing value matched ignoring case keeps its name spelling and position and gets the new
  // type and data; new values are appended.
  if (StoredValue* existing = find_value(value_name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  values.push_back(StoredValue{std::string(value_name), type, std::move(data)});
}

// Returns the index into kRootKeys and tree.roots for a root handle, or -1 when none matches.
int root_index(std::uint32_t root_handle) {
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (kRootKeys[i].handle == root_handle) return static_cast<int>(i);
  }
  return -1;
}

bool name_is_storable(std::string_view name) {
  // The explicit length 3 makes the zero byte part of the rejected set along with LF and CR.
  return name.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

bool parse_registry_text(std::string_view text, StoredTree& tree, std::size_t* error_line) {
  // The tree is reset first; on failure it keeps what was parsed before the bad line. Empty text
  // succeeds with an empty tree.
  tree = StoredTree{};
  auto fail = [&](std::size_t line_number) {
    if (error_line != nullptr) *error_line = line_number;
    return false;
  };
  if (text.empty()) return true;
  // A file cut short mid-line lacks the closing line break that every written file has.
  if (text.back() != '\n') return fail(std::count(text.begin(), text.end(), '\n') + 1);
  // Skips a UTF-8 byte order mark before the header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty() || trim_whitespace(lines[0]) != kHeaderLine) return fail(1);

  StoredKey* key = nullptr;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t line_number = i + 1;
    const std::string_view line = trim_whitespace(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // "[]" is rejected by the length check, and a line without a closing "]" fails.
      if (line.size() < 3 || line.back() != ']') return fail(line_number);
      key = key_of_header(line.substr(1, line.size() - 2), tree);
      if (key == nullptr) return fail(line_number);
      continue;
    }
    // A value line before any header has no key to go in.
    if (key == nullptr) return fail(line_number);
    std::string_view rest = line;
    std::string name;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else {
      auto quoted = take_quoted(rest);
      // A quoted name must be non-empty and within kMaxValueNameLength.
      if (!quoted || quoted->empty() || quoted->size() > kMaxValueNameLength) return fail(line_number);
      name = std::move(*quoted);
    }
    rest = trim_whitespace(rest);
    if (rest.empty() || rest.front() != '=') return fail(line_number);
    rest.remove_prefix(1);
    // Hex data may go on over lines that end with "\".
    std::string joined;
    std::string_view data_text = trim_whitespace(rest);
    // Each following line is trimmed and appended without its closing "\" until a line that does
    // not end with one. Reaching the end of the file first fails, and every failure here reports
    // the line where the value began.
    if (!data_text.empty() && data_text.back() == '\\') {
      joined.assign(data_text.substr(0, data_text.size() - 1));
      while (true) {
        if (i + 1 >= lines.size()) return fail(line_number);
        const std::string_view next = trim_whitespace(lines[++i]);
        if (next.empty() || next.back() != '\\') {
          joined.append(next);
          break;
        }
        joined.append(next.substr(0, next.size() - 1));
      }
      data_text = joined;
    }
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (!parse_data(data_text, type, data)) return fail(line_number);
    // A repeated name in the same key overwrites the earlier value.
    key->put_value(name, type, std::move(data));
  }
  return true;
}

std::string registry_text(const StoredTree& tree) {
  // Roots are written in kRootKeys order after the header and a blank line.
  std::string out(kHeaderLine);
  out += "\n\n";
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    append_key(out, tree.roots[i], std::string(kRootKeys[i].name), true);
  }
  return out;
}

}  // namespace keldara
