#include "platform/wildcard.h"

#include <vector>

#include "platform/text.h"

namespace keldara {
namespace {

// Splits a folded UTF-8 text into characters, so that "?" takes one letter and not one byte.
// A byte that starts no valid sequence stands for itself.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 1;
    if (i + len > text.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    }
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

// Classic two-pointer glob with one back-tracking point: linear in practice, and never
// exponential however many stars a pattern holds.
bool glob(const std::vector<std::string_view>& p, const std::vector<std::string_view>& n) {
  std::size_t pi = 0, ni = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  const std::string folded_pattern = fold_case(pattern);
  const std::string folded_name = fold_case(name);
  const auto p = characters(folded_pattern);
  const auto n = characters(folded_name);
  if (glob(p, n)) return true;
  // A trailing ".*" also matches an empty extension: "*.*" finds "README", "a*.*" finds "abc".
  if (p.size() >= 2 && p[p.size() - 1] == "*" && p[p.size() - 2] == ".") {
    return glob(std::vector<std::string_view>(p.begin(), p.end() - 2), n);
  }
  return false;
}

}  // namespace keldara
