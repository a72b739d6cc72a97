/*
 * Checks the numbers and texts users see in Error values, the errno table behind from_errno, and
 * the text.h helpers for case folding, case-blind comparison, signed number form and trimming.
 */
#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/text.h"

namespace keldara {
namespace {

TEST(ErrorTest, NumbersCarryTheirClassicDescriptions) {
  const Error e = Error::file_not_found("Host");
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.description(), "File not found");
  EXPECT_EQ(e.source(), "Host");
  EXPECT_STREQ(e.what(), "53 File not found");
  // The three-argument constructor keeps the description it is given, here empty, for a number
  // with no classic text.
  EXPECT_EQ(Error(999, "", "FilenameFromPath").description(), "");
}

TEST(ErrorTest, EveryErrnoMapsToOneOfTheProgramsNumbers) {
  const struct {
    int errnum;
    int number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ELOOP, 76},  {EACCES, 70}, {EPERM, 70},        {EROFS, 70},
      {EEXIST, 58}, {ENOSPC, 61},  {EDQUOT, 61}, {ENOMEM, 7},  {ENAMETOOLONG, 52}, {EIO, 57},
      {ENODEV, 71}, {EINVAL, 5},   {EBUSY, 75},  {12345, 75},
  };
  for (const auto& c : cases) {
    // The streamed errno names the row that failed.
    EXPECT_EQ(Error::from_errno(c.errnum).number(), c.number) << "errno " << c.errnum;
  }
}

TEST(TextTest, FoldsAsciiAndUnicodeLettersAndKeepsInvalidBytes) {
  EXPECT_EQ(fold_case("C:\\WINDOWS\\System.DAT"), "c:\\windows\\system.dat");
  EXPECT_EQ(fold_case("ÄÖÜ Straße"), "äöü straße");
  EXPECT_TRUE(equal_ignoring_case("Привет", "пРИВЕТ"));
  EXPECT_FALSE(equal_ignoring_case("a", "b"));
  const std::string bad = "x\xff\xfeY";
  // Bytes that are not valid UTF-8 pass through unchanged while the ASCII around them still folds.
  EXPECT_EQ(fold_case(bad), "x\xff\xfey");
  // After folding, 'a' sorts before 'b', although raw 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_LT(compare_ignoring_case("apple", "Banana"), 0);
  EXPECT_EQ(compare_ignoring_case("Apple", "aPPLE"), 0);
}

TEST(TextTest, SignedNumberFormAndBlankTrimming) {
  EXPECT_EQ(signed_number_text(0), " 0");
  EXPECT_EQ(signed_number_text(12), " 12");
  EXPECT_EQ(signed_number_text(-1), "-1");
  EXPECT_EQ(trim_blanks("  3 "), "3");
  EXPECT_EQ(trim_blanks("   "), "");
  // trim_blanks removes only spaces, so the leading tab stays.
  EXPECT_EQ(trim_blanks("\t3 "), "\t3");
  // Tabs count as whitespace where command lines and registry or settings files are read.
  EXPECT_EQ(trim_whitespace("\t 3 x \t"), "3 x");
  EXPECT_EQ(trim_whitespace(" \t "), "");
  EXPECT_EQ(trim_whitespace(""), "");
}

}  // namespace
}  // namespace keldara
