#pragma once
// The line form of the files the program writes into a set (the set's record, the undo set's
// list of files brought back): blank-separated fields, the last of them a path that may hold
// blanks. A path escapes "%", CR and LF as %25, %0D and %0A, so that every entry is one line.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace keldara {

std::string escape_line_path(std::string_view path);
// The same, added to the end of `out`: a record of many thousand lines is written this way.
void append_line_path(std::string& out, std::string_view path);
// nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> unescape_line_path(std::string_view text);

// The next blank-separated field of `line`, taken off its front.
std::string_view take_field(std::string_view& line);

// `value` in `base` (10 or 16, lower case) added to the end of `out`.
template <class Number>
void append_number(std::string& out, Number value, int base = 10) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  out.append(digits, end);
}

// True when the whole of `text` is one number in `base` that fits `value`.
template <class Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace keldara
