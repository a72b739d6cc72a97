#pragma once
// The line grammar and the value forms of initialisation files, as pure functions on text.
// ini.h states the rules; IniDocument and Ini are built from these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldara::ini {

// The longest text value a read gives, in characters.
inline constexpr std::size_t kMaxValueCharacters = 259;

// Blanks around names and values: space and tab.
std::string_view trim(std::string_view text);

enum class LineKind { kOther, kHeading, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // heading: the section name; key: the key name (both trimmed)
  std::size_t equals = 0;  // key: the offset of its '=' in the line
};

// What one line of a file is. A heading is '[' (after blanks) up to the first ']'; a comment
// starts with ';'; a key line has '=' and its name is the trimmed text before the first '='.
// Everything else (blank lines, comments, text without '=') is kOther.
ParsedLine parse_line(std::string_view line);

// A section or key name as a read looks it up: cut at its first NUL, trimmed.
std::string_view lookup_name(std::string_view name);
// The name as a write stores it, or nullopt when it cannot be stored so that it reads back as
// itself: line breaks or NUL inside, ']' in a section name, '=' in a key name, a key name that
// starts with '[' or ';' (the line would read as a heading or a comment).
std::optional<std::string_view> storable_section(std::string_view name);
std::optional<std::string_view> storable_key(std::string_view name);
// The value as a write stores it: cut at its first CR, LF or NUL, so it stays on its one line.
std::string_view storable_value(std::string_view value);

// The value as the profile functions deliver it from the raw text behind '=': cut at NUL,
// blanks at both ends removed, then one pair of matching quotes (" or ') around the whole
// removed.
std::string_view delivered_value(std::string_view raw);
// GetKeyStr's result from the raw text: the delivered value cut to 259 characters (a UTF-8
// sequence counts as one character and is never split), then leading blanks removed.
std::string key_string(std::string_view raw);
// GetKeyInt's result from the raw text: blanks, an optional sign, decimal digits up to the
// first other character; 0 without digits; saturated to the 32-bit range.
std::int32_t key_int(std::string_view raw);

// The first `count` characters of a UTF-8 text; a byte that starts no valid sequence counts
// as one character.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace keldara::ini
