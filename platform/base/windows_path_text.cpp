/*
 * Scans a path text for separators, from the end for the split and from a given offset for each of
 * PathParts' parts. Every result is a view into the caller's text, so that text must outlive it.
 */
#include "platform/base/windows_path_text.h"

namespace keldara {

std::optional<PathSplit> split_at_last_separator(std::string_view path, PathSeparators separators) {
  // Scanning backward makes the first separator met the last one.
  for (std::size_t at = path.size(); at > 0; --at) {
    if (is_path_separator(path[at - 1], separators))
      return PathSplit{path.substr(0, at - 1), path.substr(at)};
  }
  return std::nullopt;
}

std::string_view last_part(std::string_view path, PathSeparators separators) {
  const auto split = split_at_last_separator(path, separators);
  return split ? split->last : path;
}

void PathParts::Iterator::find_part(std::size_t from) {
  while (from < text_.size() && is_path_separator(text_[from], separators_)) ++from;
  // Only separators remain: an empty part_ has a null data(), so the iterator then equals end().
  if (from == text_.size()) {
    part_ = {};
    return;
  }
  std::size_t to = from;
  while (to < text_.size() && !is_path_separator(text_[to], separators_)) ++to;
  part_ = text_.substr(from, to - from);
}

}  // namespace keldara
