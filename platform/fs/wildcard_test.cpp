#include "platform/fs/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace keldara {
namespace {

TEST(Wildcard, MatchesAsADirectorySearchDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},  // "*.*" takes names without a dot too
      {"*.*", "a.b.c", true},
      {"*.txt", "Report.TXT", true},
      {"*.txt", "Report.txt.bak", false},
      {"a*.*", "abc", true},
      {"a*.*", "bac", false},
      {"?.ini", "a.ini", true},
      {"?.ini", "ab.ini", false},
      {"?.ini", ".ini", false},
      {"?rger.txt", "ärger.txt", true},  // "?" takes one letter, not one byte
      {"ÄRGER*", "ärger.txt", true},     // letters beyond ASCII compare without case
      {"info.ini", "INFO.INI", true},
      {"info.ini", "info.ini2", false},
      {"*", "", true},
      {"*a*b*c*d*e*f*g*h*", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
      {"\xff*", "\xff\xfe", true},  // bytes that are not UTF-8 match themselves
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(matches_pattern(pattern, name), matches) << pattern << " / " << name;
  }
  EXPECT_TRUE(has_wildcards("*.txt"));
  EXPECT_TRUE(has_wildcards("a?c"));
  EXPECT_FALSE(has_wildcards("plain.txt"));
}

}  // namespace
}  // namespace keldara
