#pragma once
// Name patterns as a directory search matches them: "*" stands for any run of characters, "?"
// for exactly one, letters compare without case, and a pattern ending in ".*" also matches
// names without that extension (so "*.*" matches every name, dotted or not).

#include <string>
#include <string_view>
#include <vector>

namespace keldara {

bool has_wildcards(std::string_view pattern);

// A pattern folded once, to be matched against every name of a folder.
class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);
  bool matches(std::string_view name) const;

 private:
  std::string folded_;
  bool ascii_ = true;
  // The pattern without a closing ".*", tried when the whole pattern does not match.
  std::size_t without_extension_ = std::string::npos;
};

bool matches_pattern(std::string_view pattern, std::string_view name);

}  // namespace keldara
