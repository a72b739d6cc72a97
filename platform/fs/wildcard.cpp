#include "platform/fs/wildcard.h"

#include "platform/base/text.h"

namespace keldara {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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

bool is_star(char c) {
  return c == '*';
}
bool is_star(std::string_view c) {
  return c == "*";
}
bool is_any(char c) {
  return c == '?';
}
bool is_any(std::string_view c) {
  return c == "?";
}

// Classic two-pointer glob with one back-tracking point: linear in practice, and never
// exponential however many stars a pattern holds. Works on bytes or on whole characters.
template <class Sequence>
bool glob(const Sequence& p, std::size_t p_size, const Sequence& n) {
  std::size_t pi = 0, ni = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p_size && is_star(p[pi])) {
      star = pi++;
      resume = ni;
    } else if (pi < p_size && (is_any(p[pi]) || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p_size && is_star(p[pi])) ++pi;
  return pi == p_size;
}

}  // namespace

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

NamePattern::NamePattern(std::string_view pattern) : folded_(fold_case(pattern)), ascii_(is_ascii(folded_)) {
  // A trailing ".*" also matches an empty extension: "*.*" finds "README", "a*.*" finds "abc".
  if (folded_.size() >= 2 && folded_.compare(folded_.size() - 2, 2, ".*") == 0) {
    without_extension_ = folded_.size() - 2;
  }
}

bool NamePattern::matches(std::string_view name) const {
  const std::string folded_name = fold_case(name);
  if (ascii_ && is_ascii(folded_name)) {
    const std::string_view p = folded_;
    const std::string_view n = folded_name;
    return glob(p, p.size(), n) ||
           (without_extension_ != std::string::npos && glob(p, without_extension_, n));
  }
  const auto p = characters(folded_);
  const auto n = characters(folded_name);
  if (glob(p, p.size(), n)) return true;
  // The ".*" is two one-byte characters at the end of the character list too.
  return without_extension_ != std::string::npos && glob(p, p.size() - 2, n);
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  return NamePattern(pattern).matches(name);
}

}  // namespace keldara
