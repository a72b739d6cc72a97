/*
 * Pure functions that define the line grammar of initialisation files. parse_line sorts a line
 * into heading, key or other. The storable_* functions keep a written name or value on its one
 * line, so that parse_line reads it back as written. delivered_value, key_string and key_int turn
 * the raw text behind '=' into what a read returns. Most results are views into the caller's text
 * and live only as long as it.
 */
#include "settings/ini/ini_text.h"

#include <limits>

#include "platform/base/text.h"

namespace keldara::ini {
namespace {

std::string_view cut_at_nul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

bool has_line_break_or_nul(std::string_view text) {
  // The length 3 keeps the NUL in the set; a view built from the plain literal would stop at the
  // NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The length of the UTF-8 sequence at text[i]: 1 for ASCII and for any byte that does not start
// a well-formed sequence, so junk still counts one character per byte.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A lead byte whose sequence would run past the end counts as one byte, so the caller never
  // steps past text.size().
  if (length == 1 || i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string_view trim(std::string_view text) {
  return trim_whitespace(text);
}

ParsedLine parse_line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_space_or_tab(line[start])) ++start;
  if (start == line.size() || line[start] == ';') return {};
  if (line[start] == '[') {
    const std::size_t close = line.find(']', start + 1);
    if (close != std::string_view::npos) {
      // Text after the ']' is ignored: "[Files] trailing text" heads section Files.
      return {LineKind::kHeading, trim(line.substr(start + 1, close - start - 1)), 0};
    }
    // "[Name" without its bracket is no heading; it may still be a key line.
  }
  // The search starts after the leading blanks, and the first '=' splits the line: "File
  // 0=C:\a=b.txt" names key "File 0" and leaves the rest to the value.
  const std::size_t equals = line.find('=', start);
  if (equals == std::string_view::npos) return {};
  // equals is an offset in the whole line, not from start: "Key = Value" gives 4.
  return {LineKind::kKey, trim(line.substr(start, equals - start)), equals};
}

std::string_view lookup_name(std::string_view name) {
  return trim(cut_at_nul(name));
}

std::optional<std::string_view> storable_section(std::string_view name) {
  if (has_line_break_or_nul(name) || name.find(']') != std::string_view::npos) return std::nullopt;
  return trim(name);
}

std::optional<std::string_view> storable_key(std::string_view name) {
  if (has_line_break_or_nul(name) || name.find('=') != std::string_view::npos) return std::nullopt;
  const std::string_view trimmed = trim(name);
  if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == ';')) return std::nullopt;
  return trimmed;
}

std::string_view storable_value(std::string_view value) {
  // Nothing is trimmed here: " 1 " is stored as it is, and delivered_value trims it on the read.
  return value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
}

std::string_view delivered_value(std::string_view raw) {
  std::string_view value = trim(cut_at_nul(raw));
  // Only one pair that matches at both ends is removed, so "a" and "b" keeps its inner quotes and
  // a lone quote stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // Each step moves over one whole sequence; 258 ASCII bytes followed by one three-byte sequence
  // give 259 characters in 261 bytes.
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += sequence_length(text, i);
  return text.substr(0, i);
}

std::string key_string(std::string_view raw) {
  std::string_view value = first_characters(delivered_value(raw), kMaxValueCharacters);
  // Only blanks inside quotes can still lead; the caller's trim takes those as well.
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return std::string(value);
}

std::int32_t key_int(std::string_view raw) {
  std::string_view text = delivered_value(raw);
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Stop growing once past the range; the rest of the digits cannot bring it back.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  // "-2147483649" builds a magnitude of 2147483649, which is clamped to -2^31; "2147483648" builds
  // 2^31, which is clamped to 2147483647.
  if (negative) return static_cast<std::int32_t>(magnitude >= kLimit ? -kLimit : -magnitude);
  return static_cast<std::int32_t>(magnitude >= kLimit ? kLimit - 1 : magnitude);
}

}  // namespace keldara::ini
