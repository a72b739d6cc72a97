/*
 * Cuts a filter text at "|" into alternating description and pattern fields, then cuts each
 * pattern field at ";". Blanks are trimmed from both, and entries left without patterns are
 * dropped. The first pattern stands in for an empty description, and an empty result falls back to
 * "All Files".
 */
#include "ui/dialogs/file_filter.h"

#include "platform/base/text.h"

namespace keldara {
namespace {

// Empty fields are kept: "a||b" gives {"a", "", "b"} and "" gives {""}, so the result is never
// empty.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<FileFilter> parse_file_filter(std::string_view filter) {
  std::vector<FileFilter> entries;
  const std::vector<std::string_view> parts = split(filter, '|');
  // Fields are taken in pairs, so the empty field after a closing "|" or a description with no
  // pattern field is skipped: "All Files|*.*|" splits into three parts, and i = 2 stops because 3
  // < 3 fails.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter entry;
    entry.description = std::string(trim_blanks(parts[i]));
    for (std::string_view pattern : split(parts[i + 1], ';')) {
      pattern = trim_blanks(pattern);
      if (!pattern.empty()) entry.patterns.emplace_back(pattern);
    }
    if (entry.patterns.empty()) continue;
    if (entry.description.empty()) entry.description = entry.patterns.front();
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) entries.push_back({"All Files", {"*.*"}});
  return entries;
}

}  // namespace keldara
