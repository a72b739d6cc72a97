#pragma once
// Internal to the store's text (registry_store_text.h): one value as the file writes it and
// reads it back. "name"=data or @=data, where data is quoted text ("\\" and "\"" its only
// escapes), dword:8 hex digits, or hex(type):bytes, which may go on over lines that end
// with "\".
//
// Reading goes into a sink: Into keeps what it reads, Count only counts it, so the parse can
// check every line of a file without keeping a value, and a key's values are decoded into real
// ones when they are asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "platform/registry/registry_tree.h"

namespace keldara {

inline constexpr std::uint32_t kTypeSz = 1;
inline constexpr std::uint32_t kTypeBinary = 3;
inline constexpr std::uint32_t kTypeDword = 4;

template <class Container>
class Into {
 public:
  explicit Into(Container& out) : out_(out) {}
  void clear() { out_.clear(); }
  void reserve(std::size_t size) { out_.reserve(size); }
  void append(const char* begin, const char* end) { out_.insert(out_.end(), begin, end); }
  void push(char c) { out_.push_back(static_cast<typename Container::value_type>(c)); }
  std::size_t size() const { return out_.size(); }

 private:
  Container& out_;
};

class Count {
 public:
  void clear() { size_ = 0; }
  void reserve(std::size_t) {}
  void append(const char* begin, const char* end) { size_ += static_cast<std::size_t>(end - begin); }
  void push(char) { ++size_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Reads a quoted text at the start of `text` ("\\" and "\"" are its escapes) into `out`; on
// success removes it from `text`. Runs without escapes go over whole.
template <class Sink>
bool take_quoted(std::string_view& text, Sink& out) {
  if (text.empty() || text.front() != '"') return false;
  std::size_t i = 1;
  while (true) {
    // A plain loop: find_first_of looks each character up in its set with a call of its own.
    std::size_t stop = i;
    while (stop < text.size() && text[stop] != '"' && text[stop] != '\\') ++stop;
    if (stop == text.size()) return false;  // no closing quote
    out.append(text.data() + i, text.data() + stop);
    if (text[stop] == '"') {
      text.remove_prefix(stop + 1);
      return true;
    }
    if (stop + 1 >= text.size() || (text[stop + 1] != '\\' && text[stop + 1] != '"')) return false;
    out.push(text[stop + 1]);
    i = stop + 2;
  }
}

inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Comma-separated bytes of two hex digits at most; blanks around them are allowed. One pass
// over the text: a large value is most of a store's file.
template <class Sink>
bool parse_hex_bytes(std::string_view text, Sink& bytes) {
  text = trim_whitespace(text);
  if (text.empty()) return true;
  bytes.reserve(text.size() / 3 + 1);
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && is_space_or_tab(text[i])) ++i;
    int value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && digits <= 2; ++i, ++digits) {
      const int digit = hex_digit_value(text[i]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    if (digits == 0 || digits > 2) return false;
    bytes.push(static_cast<char>(value));
    while (i < text.size() && is_space_or_tab(text[i])) ++i;
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// The data part of a value line (after "="), with continuation lines already joined.
template <class Sink>
bool parse_data(std::string_view text, std::uint32_t& type, Sink& data) {
  text = trim_whitespace(text);
  data.clear();
  if (!text.empty() && text.front() == '"') {
    data.reserve(text.size());
    if (!take_quoted(text, data) || !trim_whitespace(text).empty()) return false;
    type = kTypeSz;
    data.push('\0');
    return true;
  }
  if (starts_with_ignoring_case(text, "dword:")) {
    const std::string_view digits = trim_whitespace(text.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      const int digit = hex_digit_value(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = kTypeDword;
    data.reserve(4);
    for (int shift = 0; shift < 32; shift += 8) data.push(static_cast<char>(value >> shift));
    return true;
  }
  if (!starts_with_ignoring_case(text, "hex")) return false;
  text.remove_prefix(3);
  type = kTypeBinary;
  if (!text.empty() && text.front() == '(') {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) return false;
    std::uint32_t value = 0;
    for (char c : text.substr(1, close - 1)) {
      const int digit = hex_digit_value(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = value;
    text.remove_prefix(close + 1);
  }
  if (text.empty() || text.front() != ':') return false;
  return parse_hex_bytes(text.substr(1), data);
}

enum class ValueLine { kGood, kBad, kPastEnd };

// One value line (already trimmed, read from `lines`), and the lines it goes on over: its
// name and data into the sinks. `joined` is scratch room for data over several lines.
template <class Lines, class NameSink, class DataSink>
ValueLine parse_value_line(std::string_view line, Lines& lines, NameSink& name, std::uint32_t& type,
                           DataSink& data, std::string& joined) {
  std::string_view rest = line;
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else if (!take_quoted(rest, name) || name.size() == 0 || name.size() > kMaxValueNameLength) {
    return ValueLine::kBad;
  }
  rest = trim_whitespace(rest);
  if (rest.empty() || rest.front() != '=') return ValueLine::kBad;
  rest.remove_prefix(1);
  // Hex data may go on over lines that end with "\".
  std::string_view data_text = trim_whitespace(rest);
  if (!data_text.empty() && data_text.back() == '\\') {
    joined.assign(data_text.substr(0, data_text.size() - 1));
    while (true) {
      const std::optional<std::string_view> continued = lines.next();
      if (!continued) return ValueLine::kPastEnd;
      const std::string_view part = trim_whitespace(*continued);
      if (part.empty() || part.back() != '\\') {
        joined.append(part);
        break;
      }
      joined.append(part.substr(0, part.size() - 1));
    }
    data_text = joined;
  }
  return parse_data(data_text, type, data) ? ValueLine::kGood : ValueLine::kBad;
}

// Appends the line of `value`, with its line break, to `out`: the form above that reads back
// the same type and bytes, hex data wrapped before column 76 as the export wraps it.
void append_value(std::string& out, const StoredValue& value);

}  // namespace keldara
