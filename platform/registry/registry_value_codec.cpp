/*
 * Turns one stored value into the text line that the store's parser reads back: the name quoted,
 * or @ when unnamed, then quoted text, dword:8 hex digits, or hex bytes wrapped over continuation
 * lines. Quoted text is chosen only when reading it back gives the same bytes.
 */
#include "platform/registry/registry_value_codec.h"

#include <algorithm>
#include <cstdio>

namespace keldara {
namespace {

// Hex data is wrapped before this column, as the export wraps it.
constexpr std::size_t kWrapColumn = 76;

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
  // The parser adds a zero after quoted text, so the data must end in one. An earlier zero or line
  // break would not survive the round trip.
  if (value.type != kTypeSz || value.data.empty() || value.data.back() != 0) return false;
  return std::none_of(value.data.begin(), value.data.end() - 1,
                      [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

}  // namespace

void append_value(std::string& out, const StoredValue& value) {
  const std::size_t line_start = out.size();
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
    // Little-endian: bytes 78 56 34 12 become dword:12345678.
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
    out.reserve(out.size() + value.data.size() * 3 + value.data.size() / 24 * 5);
    // Counted from the start of the line, so the name's length counts toward wrapping.
    std::size_t column = out.size() - line_start;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      if (i > 0) {
        out += ',';
        ++column;
        // Wraps when two digits and the closing backslash would pass the column. The two-space
        // indent puts the next line at column 2.
        if (column + 3 > kWrapColumn) {
          out += "\\\n  ";
          column = 2;
        }
      }
      out += hex_digit(value.data[i] >> 4);
      out += hex_digit(value.data[i]);
      column += 2;
    }
  }
  out += '\n';
}

}  // namespace keldara
