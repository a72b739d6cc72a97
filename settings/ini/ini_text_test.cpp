/*
 * Table-driven gtest cases that pin the grammar and value rules of ini_text. Each row feeds one
 * input through parse_line, key_string or key_int and compares the result. The input is streamed
 * into the failure message, so a failing row names itself. Inputs with an embedded NUL are built
 * with an explicit length, since a plain literal would end at the NUL.
 */
#include "settings/ini/ini_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>

namespace keldara::ini {
namespace {

TEST(IniText, LinesAreHeadingsKeysOrOther) {
  struct Case {
    std::string line;
    LineKind kind;
    std::string name;
  };
  // The rows with an unclosed '[' show that such a line falls back to key parsing when it has '=',
  // and is kOther otherwise.
  const Case cases[] = {
      {"[Startup]", LineKind::kHeading, "Startup"},
      {"  [ Startup ]  ", LineKind::kHeading, "Startup"},
      {"[Files] trailing text", LineKind::kHeading, "Files"},
      {"[]", LineKind::kHeading, ""},
      {"[NoBracket", LineKind::kOther, ""},
      {"[NoBracket=1", LineKind::kKey, "[NoBracket"},
      {"Key=Value", LineKind::kKey, "Key"},
      {"\t Key \t= Value", LineKind::kKey, "Key"},
      {"File 0=C:\\a=b.txt", LineKind::kKey, "File 0"},
      {"=orphan", LineKind::kKey, ""},
      {"; Key=Value", LineKind::kOther, ""},
      {"   ;[Section]", LineKind::kOther, ""},
      {"no equals sign", LineKind::kOther, ""},
      {"", LineKind::kOther, ""},
      {"  \t ", LineKind::kOther, ""},
      {std::string("K\0ey=1", 6), LineKind::kKey, std::string("K\0ey", 4)},
  };
  for (const Case& c : cases) {
    const ParsedLine parsed = parse_line(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.name, c.name) << c.line;
  }
  // The '=' sits at byte 4 of the whole line, just past the blank after "Key".
  EXPECT_EQ(parse_line("Key = Value").equals, 4u);
}

TEST(IniText, KeyStringTrimsUnquotesAndCutsAtCharacters) {
  // 300 bytes test the cut to kMaxValueCharacters, and 259 bytes test that a value exactly at the
  // limit stays whole.
  const std::string ascii300(300, 'x');
  const std::string ascii259(259, 'y');
  // 258 ASCII characters then a three-byte character: the cut keeps it whole as the 259th.
  const std::string wide = std::string(258, 'a') + "\xE2\x82\xAC" + "tail";
  struct Case {
    std::string raw;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" 12", "12"},
      {"\tC:\\Backup\t ", "C:\\Backup"},
      {"value with  inner  blanks", "value with  inner  blanks"},
      {"\"quoted\"", "quoted"},
      {"'quoted'", "quoted"},
      {"  \"  padded \"  ", "padded "},
      {"\"mismatched'", "\"mismatched'"},
      {"\"", "\""},
      {"\"\"", ""},
      {"\"a\" and \"b\"", "a\" and \"b"},
      {std::string("before\0after", 12), "before"},
      {ascii300, std::string(259, 'x')},
      {ascii259, ascii259},
      {wide, std::string(258, 'a') + "\xE2\x82\xAC"},
      // Invalid UTF-8 counts one character per byte.
      {std::string(300, '\xFF'), std::string(259, '\xFF')},
  };
  for (const Case& c : cases) EXPECT_EQ(key_string(c.raw), c.expected) << c.raw;
}

TEST(IniText, KeyIntReadsLeadingDigitsAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::string raw;
    std::int32_t expected;
  };
  // -2147483649 and the 100000 nines check that the value saturates at each end instead of
  // wrapping around.
  const Case cases[] = {
      {"1", 1},
      {" 1", 1},
      {" 12", 12},
      {"-1", -1},
      {"+7", 7},
      {"\"42\"", 42},
      {"12abc", 12},
      {"3.9", 3},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"True", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {std::string(100000, '9'), kMax},
  };
  // Only the first 40 bytes go into the failure message, since one row holds 100000 digits.
  for (const Case& c : cases) EXPECT_EQ(key_int(c.raw), c.expected) << c.raw.substr(0, 40);
}

TEST(IniText, NamesThatCannotReadBackAreNotStorable) {
  EXPECT_EQ(storable_section(" Files "), "Files");
  EXPECT_EQ(storable_key(" File 0 "), "File 0");
  EXPECT_EQ(storable_key("Report.doc"), "Report.doc");
  EXPECT_EQ(storable_key(""), "");
  // '[' and ';' are refused only at the start of a key name, so they are kept inside a name.
  EXPECT_EQ(storable_key("a[b];c"), "a[b];c");

  for (const std::string& bad :
       std::initializer_list<std::string>{"A]B", "A\nB", "A\rB", std::string("A\0B", 3)}) {
    EXPECT_FALSE(storable_section(bad)) << bad;
  }
  for (const std::string& bad :
       std::initializer_list<std::string>{"a=b.txt", "[x].txt", " ;notes", "A\nB", std::string("A\0B", 3)}) {
    EXPECT_FALSE(storable_key(bad)) << bad;
  }

  // Cutting at the first CR keeps the text after the break from becoming a heading line and a key
  // line of its own.
  EXPECT_EQ(storable_value("one\r\n[Evil]\r\nx=1"), "one");
  EXPECT_EQ(storable_value("one\ntwo"), "one");
  EXPECT_EQ(storable_value(std::string("one\0two", 7)), "one");
  // Values keep their blanks when stored; only reads trim them.
  EXPECT_EQ(storable_value(" 1 "), " 1 ");
}

}  // namespace
}  // namespace keldara::ini
