#include "platform/base/windows_path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace keldara {
namespace {

constexpr auto kEither = PathSeparators::kEither;
constexpr auto kBackslash = PathSeparators::kBackslash;

// The split written back as "parent|last", or "none" when the path holds no separator.
std::string split_text(std::string_view path, PathSeparators separators) {
  const auto split = split_at_last_separator(path, separators);
  return split ? std::string(split->parent) + "|" + std::string(split->last) : "none";
}

std::string parts_text(std::string_view path, PathSeparators separators) {
  std::string text;
  for (const std::string_view part : PathParts(path, separators)) text += "[" + std::string(part) + "]";
  return text;
}

TEST(WindowsPathText, SplitsAtTheLastSeparatorAndIntoParts) {
  struct Case {
    const char* path;
    PathSeparators separators;
    const char* split;  // parent|last
    const char* last;
    const char* parts;
  } cases[] = {
      {"C:\\Docs\\a.txt", kEither, "C:\\Docs|a.txt", "a.txt", "[C:][Docs][a.txt]"},
      {"C:/Docs/a.txt", kEither, "C:/Docs|a.txt", "a.txt", "[C:][Docs][a.txt]"},
      {"C:\\Docs/a.txt", kBackslash, "C:|Docs/a.txt", "Docs/a.txt", "[C:][Docs/a.txt]"},  // "/" is a name's
      {"C:/Docs/a.txt", kBackslash, "none", "C:/Docs/a.txt", "[C:/Docs/a.txt]"},
      {"a.txt", kEither, "none", "a.txt", "[a.txt]"},
      {"C:a.txt", kEither, "none", "C:a.txt", "[C:a.txt]"},  // a drive is no separator
      {"\\a.txt", kEither, "|a.txt", "a.txt", "[a.txt]"},
      {"C:\\", kEither, "C:|", "", "[C:]"},
      {"C:\\Docs\\", kEither, "C:\\Docs|", "",
       "[C:][Docs]"},  // a trailing separator leaves the last part empty
      {"\\\\server\\\\share\\", kEither, "\\\\server\\\\share|", "",
       "[server][share]"},  // empty parts skipped
      {"C:\\A\\..\\.\\B", kEither, "C:\\A\\..\\.|B", "B",
       "[C:][A][..][.][B]"},  // dots are left to the caller
      {"\\", kEither, "|", "", ""},
      {"", kEither, "none", "", ""},
      {"Ärger\\Übel", kEither, "Ärger|Übel", "Übel", "[Ärger][Übel]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_text(c.path, c.separators), c.split) << c.path;
    EXPECT_EQ(last_part(c.path, c.separators), c.last) << c.path;
    EXPECT_EQ(parts_text(c.path, c.separators), c.parts) << c.path;
  }
}

TEST(WindowsPathText, PartsAreViewsIntoThePathAndFillAContainer) {
  const std::string path = "C:\\Program Files\\\\Keldara\\";
  const PathParts parts(path);
  const std::vector<std::string> copied(parts.begin(), parts.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"C:", "Program Files", "Keldara"}));
  // Nothing is copied: each part points into the text.
  auto it = parts.begin();
  ++it;
  EXPECT_EQ(it->data(), path.data() + 3);
  EXPECT_EQ(std::distance(parts.begin(), parts.end()), 3);
}

}  // namespace
}  // namespace keldara
