/*
 * Tests IniDocument directly on strings, with no files involved. The cases check that any input
 * serializes back byte for byte, that the first of duplicate sections and keys is the one read and
 * changed, where set puts new keys and sections, that unstorable names are refused without
 * altering the text, that deletes remove every duplicate and leave the rest as it was, and that
 * the indexes stay correct across many edits and a re-parse.
 */
#include "settings/ini/ini_document.h"

#include <gtest/gtest.h>

#include <string>

namespace keldara::ini {
namespace {

// set's return value is ignored, so a refused write shows up as unchanged text.
std::string after_set(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  IniDocument doc = IniDocument::parse(text);
  doc.set(section, key, value);
  return doc.serialize();
}

TEST(IniDocument, AnyBytesRoundTripUnchanged) {
  // The NUL case is built with an explicit length of 15 so its embedded zero bytes stay in the
  // string.
  const std::string inputs[] = {
      "",
      "[A]\r\nk=v\r\n",
      "[A]\nk=v",
      "[A]\rk=v\r",
      "no section\r\nk=v\n\n\n",
      "\xEF\xBB\xBF[A]\r\nk=v\r\n",
      std::string("[A]\0\r\nk=\0v\0\r\n\0", 15),
      "\x01\x02\xFF\xFE\r\r\n\n\x7F[",
      "[A]\r\nk=" + std::string(1 << 20, 'v') + "\r\n[B]\r\n",
      "  ; comment\r\n[ A ]  tail\r\n  key  =  spaced  \r\n",
  };
  for (const std::string& input : inputs) {
    // Only the first 40 bytes go into the failure message, which keeps the 1 MiB input short.
    EXPECT_EQ(IniDocument::parse(input).serialize(), input) << input.substr(0, 40);
  }
}

TEST(IniDocument, FirstOfDuplicatesIsReadAndChanged) {
  IniDocument doc = IniDocument::parse("[S]\r\nk=1\r\nK=2\r\n[s]\r\nk=3\r\nonly=4\r\n");
  EXPECT_EQ(doc.find("S", "k"), "1");
  // "only" sits in the second [s] section, which find never searches because first_section_ holds
  // the first.
  EXPECT_EQ(doc.find("s", "ONLY"), std::nullopt);  // the later duplicate section is not looked in
  ASSERT_TRUE(doc.set("S", "K", "9"));
  EXPECT_EQ(doc.serialize(), "[S]\r\nk=9\r\nK=2\r\n[s]\r\nk=3\r\nonly=4\r\n");
}

TEST(IniDocument, ReplacedValueKeepsTheLineAndTheKeySpelling) {
  EXPECT_EQ(after_set("[Startup]\r\nMode = 1\r\nKeep=3\r\n", "startup", "MODE", " 2"),
            "[Startup]\r\nMode = 2\r\nKeep=3\r\n");
  // Writing the value that is there changes nothing.
  IniDocument doc = IniDocument::parse("[S]\r\nk=v\r\n");
  EXPECT_FALSE(doc.set("S", "k", "v"));
}

TEST(IniDocument, NewKeysAndSectionsArePlacedWhereAPersonWouldPutThem) {
  struct Case {
    const char* name;
    std::string before;
    std::string section, key, value;
    std::string after;
  };
  // Each case runs parse, set, serialize. "a=1" ends the third case's [A] with no line end, so set
  // first gives it CRLF, the first line end in the file.
  const Case cases[] = {
      {"new file gets CRLF", "", "Files", "Count", "-1", "[Files]\r\nCount=-1\r\n"},
      {"after the last key, before closing blanks and comments",
       "[A]\r\na=1\r\n; about a\r\nb=2\r\n\r\n; end of A\r\n[B]\r\n", "A", "c", "3",
       "[A]\r\na=1\r\n; about a\r\nb=2\r\nc=3\r\n\r\n; end of A\r\n[B]\r\n"},
      {"right after the heading of a section without keys", "[A]\r\n\r\n[B]\r\nx=1\r\n", "A", "k", "v",
       "[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n"},
      {"new section at the end, line end added", "[A]\r\na=1", "B", "k", "v", "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
      {"new key after a last line without line end", "[A]\r\na=1", "A", "k", "v", "[A]\r\na=1\r\nk=v\r\n"},
      {"an LF file keeps LF", "[A]\na=1\n", "B", "k", "v", "[A]\na=1\n[B]\nk=v\n"},
      {"the first line end found is the style", "x\n[A]\r\na=1\r\n", "A", "k", "v", "x\n[A]\r\na=1\r\nk=v\n"},
      {"a BOM stays in front", "\xEF\xBB\xBF[A]\r\n", "A", "k", "v", "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
      {"keys before any heading belong to no section", "k=old\r\n", "", "k", "new",
       "k=old\r\n[]\r\nk=new\r\n"},
      {"a value with line breaks is cut at the first", "[A]\r\n", "A", "k", "one\r\n[Evil]\r\nx=1",
       "[A]\r\nk=one\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_set(c.before, c.section, c.key, c.value), c.after) << c.name;
  }
}

TEST(IniDocument, NamesThatWouldNotReadBackAreRefused) {
  const std::string text = "[A]\r\nk=1\r\n";
  // Each name holds a ']', a leading '[' or ';', an '=', or a line break, any of which could make
  // a written line read back as something else.
  for (const auto& [section, key] : {std::pair<std::string, std::string>{"A]x", "k"},
                                     {"A\r\n[B", "k"},
                                     {"A", "[x].txt"},
                                     {"A", ";k"},
                                     {"A", "k=1"},
                                     {"A", "k\r\nz"}}) {
    IniDocument doc = IniDocument::parse(text);
    EXPECT_FALSE(doc.set(section, key, "v")) << section << " / " << key;
    // A refused set must leave the text exactly as parsed.
    EXPECT_EQ(doc.serialize(), text);
  }
}

TEST(IniDocument, DeletingLeavesEveryOtherLineAsItWas) {
  const std::string text =
      "; head\r\n[Keep]\r\nx=1\r\n\r\n[Files]\r\nFile 0=a\r\n; note\r\nCount= 0\r\n[keep2]\n"
      "y=2\r\n[FILES]\r\nFile 1=b\r\n[Tail]\r\nz=3";
  IniDocument doc = IniDocument::parse(text);
  ASSERT_TRUE(doc.delete_section("files"));
  // Both [Files] sections go, each with its lines up to the next heading.
  EXPECT_EQ(doc.serialize(), "; head\r\n[Keep]\r\nx=1\r\n\r\n[keep2]\ny=2\r\n[Tail]\r\nz=3");
  EXPECT_EQ(doc.find("Files", "File 1"), std::nullopt);
  EXPECT_FALSE(doc.delete_section("Files"));

  // "c=4" has no line end, which the set below has to fill in.
  doc = IniDocument::parse("[A]\r\na=1\r\nb=2\r\nA=3\r\nc=4");
  // a=1 and A=3 fold to the same name, so both lines go.
  ASSERT_TRUE(doc.delete_key("a", "A"));
  EXPECT_EQ(doc.serialize(), "[A]\r\nb=2\r\nc=4");
  EXPECT_EQ(doc.find("A", "a"), std::nullopt);
  EXPECT_FALSE(doc.delete_key("A", "a"));
  EXPECT_FALSE(doc.delete_key("Missing", "b"));

  // Indexes follow the deletions: later keys are still found and new keys still go after the
  // last key line.
  EXPECT_EQ(doc.find("A", "c"), "4");
  // After the delete, the last key line is c=4 at index 2, so d=5 goes at index 3. c=4 gets CRLF,
  // the file's first line end.
  ASSERT_TRUE(doc.set("A", "d", "5"));
  EXPECT_EQ(doc.serialize(), "[A]\r\nb=2\r\nc=4\r\nd=5\r\n");
}

TEST(IniDocument, ManyWritesKeepTheIndexRight) {
  IniDocument doc;
  // i % 7 spreads the 500 keys over sections S0 to S6. The first set for each section appends it,
  // and later sets append after its last key.
  for (int i = 0; i < 500; ++i)
    doc.set("S" + std::to_string(i % 7), "Key " + std::to_string(i), std::to_string(i));
  for (int i = 0; i < 500; ++i) {
    // Lookups use other letter cases than the writes did, which checks that the indexes hold
    // folded names.
    EXPECT_EQ(doc.find("s" + std::to_string(i % 7), "KEY " + std::to_string(i)), std::to_string(i));
  }
  // Reparsing the output has to give the same bytes and find the same keys, so the edited indexes
  // match what parse would build.
  const IniDocument reparsed = IniDocument::parse(doc.serialize());
  EXPECT_EQ(reparsed.serialize(), doc.serialize());
  EXPECT_EQ(reparsed.find("S3", "Key 3"), "3");
}

}  // namespace
}  // namespace keldara::ini
