#pragma once
// Text helpers shared by the layers: case-insensitive comparison of UTF-8 texts (file names,
// section and key names, list entries) and small number formats.

#include <cstdint>
#include <string>
#include <string_view>

namespace keldara {

// Lower-cases ASCII and Unicode letters of a UTF-8 text; bytes that are not valid UTF-8 are
// kept as they are, so any file name folds to something.
std::string fold_case(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
// <0, 0, >0 as a compares to b without regard to case; ties are broken by nothing (0).
int compare_ignoring_case(std::string_view a, std::string_view b);

// Leading and trailing blanks (spaces only) removed.
std::string_view trim_blanks(std::string_view text);
// Whitespace as command lines, registry files and settings files take it: space and tab.
// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digit of `value` (0 to 15): lower case, or upper case when `upper`.
template <typename Integer>
constexpr char hex_digit(Integer value, bool upper = false) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[static_cast<unsigned>(value) & 0xFU];
}

constexpr bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}
// Leading and trailing spaces and tabs removed.
std::string_view trim_whitespace(std::string_view text);

// The signed-number form of the settings files: " 12", " 0", "-1".
std::string signed_number_text(std::int64_t value);

// A moment (nanoseconds since 1970) as this machine's local date and time, to the minute:
// "13.12.2026 14:02".
std::string local_date_time_text(std::int64_t ns_since_1970);

// A count with a separator every three digits: "10,000".
std::string grouped_number_text(std::uint64_t value);

// A number of bytes as people read it: "512 bytes", "3.4 KiB", "552.0 MiB", "1.2 GiB".
std::string byte_count_text(std::uint64_t bytes);

// A name or path as the program shows it, in a box or in its output: control characters
// escaped ("\n", "\r", "\t", else "\xNN"), so that a name made with a line break cannot
// show a line of its own, such as a forged status line. Everything else stays as it is.
std::string shown_name(std::string_view name);

}  // namespace keldara
