#include "platform/base/line_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace keldara {
namespace {

// A path with "%", CR or LF must still be one line, and read back as it was.
TEST(LineFields, PathsEscapeWhatWouldBreakTheLineAndReadBackWhole) {
  const struct {
    std::string path;
    std::string line;
  } cases[] = {
      {"CustomFolders\\Data\\a file.txt", "CustomFolders\\Data\\a file.txt"},
      {"100%", "100%25"},
      {"%25", "%2525"},
      {"two\r\nlines", "two%0D%0Alines"},
      {"\n", "%0A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_line_path(c.path), c.line) << c.path;
    std::string appended = "F 20 ";
    append_line_path(appended, c.path);
    EXPECT_EQ(appended, "F 20 " + c.line) << c.path;
    EXPECT_EQ(unescape_line_path(c.line), c.path) << c.line;
  }
  // Lower-case digits are read too; a "%" without two digits is no path.
  EXPECT_EQ(unescape_line_path("a%0d%0ab"), "a\r\nb");
  for (const char* bad : {"%", "%2", "%G0", "a%0"}) EXPECT_EQ(unescape_line_path(bad), std::nullopt) << bad;
}

TEST(LineFields, NumbersAreWrittenAsTheyAreRead) {
  std::string out;
  append_number(out, std::int64_t{-1700000000123456789});
  out += ' ';
  append_number(out, std::uint32_t{0x2021}, 16);
  EXPECT_EQ(out, "-1700000000123456789 2021");
  std::string_view line = out;
  std::int64_t modified = 0;
  std::uint32_t attributes = 0;
  EXPECT_TRUE(parse_number(take_field(line), modified));
  EXPECT_TRUE(parse_number(take_field(line), attributes, 16));
  EXPECT_EQ(modified, -1700000000123456789);
  EXPECT_EQ(attributes, 0x2021U);
  EXPECT_TRUE(line.empty());
}

}  // namespace
}  // namespace keldara
