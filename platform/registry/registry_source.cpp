/*
 * read_into lends the virtual read the string's new tail and trims it to what came back;
 * TextSource answers reads from a string in memory, giving 0 bytes at or past its end.
 */
#include "platform/registry/registry_source.h"

#include <algorithm>
#include <string_view>

namespace keldara {

bool RegistrySource::read_into(std::uint64_t offset, std::size_t length, std::string& out) const {
  const std::size_t before = out.size();
  out.resize(before + length);
  const std::optional<std::size_t> got = read(offset, std::span(out.data() + before, length));
  // On failure `out` returns to its old size; a short read at the end keeps only the bytes that
  // came.
  out.resize(before + got.value_or(0));
  return got.has_value();
}

std::optional<std::size_t> TextSource::read(std::uint64_t offset, std::span<char> into) const {
  if (offset >= text_.size()) return 0;
  const std::string_view rest = std::string_view(text_).substr(static_cast<std::size_t>(offset), into.size());
  std::copy(rest.begin(), rest.end(), into.begin());
  return rest.size();
}

}  // namespace keldara
