/*
 * Writes and reads the path field of record lines and splits a line into its blank-separated
 * fields. append_line_path does the escaping, and escape_line_path runs it into a fresh string.
 * unescape_line_path reverses it and rejects any "%" not followed by two hexadecimal digits.
 * take_field consumes one field from the front of the caller's view.
 */
#include "platform/base/line_fields.h"

#include "platform/base/text.h"

namespace keldara {

namespace {

// The characters a path escapes, each as "%" and its code in two hexadecimal digits.
constexpr std::string_view kEscaped = "%\r\n";

}  // namespace

std::string escape_line_path(std::string_view path) {
  std::string out;
  append_line_path(out, path);
  return out;
}

void append_line_path(std::string& out, std::string_view path) {
  // Most paths hold none of them and go in whole.
  for (std::size_t escaped = path.find_first_of(kEscaped); escaped != std::string_view::npos;
       escaped = path.find_first_of(kEscaped)) {
    out.append(path.substr(0, escaped));
    out += '%';
    out += hex_digit(static_cast<unsigned char>(path[escaped]) >> 4, true);
    out += hex_digit(static_cast<unsigned char>(path[escaped]), true);
    path.remove_prefix(escaped + 1);
  }
  out.append(path);
}

std::optional<std::string> unescape_line_path(std::string_view text) {
  // Without a "%" there is nothing to undo, and the text is copied whole.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the "%": "%2" and "a%0" both end too soon.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[i + 1]);
    const int low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Any byte can be produced here, not only the three that are escaped: "%41" gives "A".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// With no blank, the whole rest is the field and line becomes empty; two blanks in a row yield an
// empty field.
std::string_view take_field(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view field = line.substr(0, blank);
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  return field;
}

}  // namespace keldara
