#pragma once
// Name patterns as a directory search matches them: "*" stands for any run of characters, "?"
// for exactly one, letters compare without case, and a pattern ending in ".*" also matches
// names without that extension (so "*.*" matches every name, dotted or not).

#include <string_view>

namespace keldara {

bool has_wildcards(std::string_view pattern);
bool matches_pattern(std::string_view pattern, std::string_view name);

}  // namespace keldara
