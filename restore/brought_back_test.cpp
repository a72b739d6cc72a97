/*
 * Checks that BroughtBackText and ParseBroughtBack round-trip one file of each kind, covering
 * escapes, a negative time and a missing checksum. Also checks that each listed defect makes
 * ParseBroughtBack return nullopt instead of a partial list.
 */
#include "restore/brought_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldara {
namespace {

// A checksum in its text form of 32 hex digits.
const std::string kChecksum = "0123456789abcdef0123456789abcdef";

std::vector<BroughtBackFile> three_files() {
  std::vector<BroughtBackFile> files(3);
  // Aggregate order: kind, target, entry_length, size, modified_ns, checksum.
  files[0] = {BroughtBackFile::Kind::kSystemFile, "C:\\Config.sys", 0, 12, 1700000000123456789, std::nullopt};
  // The target holds "%", CR and LF so that all three escapes are exercised.
  files[1] = {BroughtBackFile::Kind::kFile,     "C:\\Docs\\a 100%\r\nname.txt", 0, 0, -5,
              ContentChecksum::Parse(kChecksum)};
  // An entry length of 12 makes the entry "C:\Data\Mail".
  files[2] = {BroughtBackFile::Kind::kBelowFolder, "C:\\Data\\Mail\\Old\\2022.txt", 12, 7, 42, std::nullopt};
  return files;
}

TEST(BroughtBackTest, AListReadsBackAsWritten) {
  const auto files = three_files();
  const std::string text = BroughtBackText(files);
  EXPECT_EQ(text,
            "Keldara brought back 1\r\n"
            "S 12 1700000000123456789 - C:\\Config.sys\r\n"
            "F 0 -5 " +
                kChecksum +
                " C:\\Docs\\a 100%25%0D%0Aname.txt\r\n"
                "D 7 42 - 12 C:\\Data\\Mail\\Old\\2022.txt\r\n"
                "end 3\r\n");
  EXPECT_EQ(ParseBroughtBack(text), files);
  // An empty list is the header plus "end 0" and parses to no files.
  EXPECT_EQ(ParseBroughtBack(BroughtBackText({})), std::vector<BroughtBackFile>{});
  // Bare LF endings parse as well as CRLF.
  EXPECT_EQ(ParseBroughtBack("Keldara brought back 1\nF 1 2 - C:\\a.txt\nend 1\n")->size(), 1u);
}

TEST(BroughtBackTest, AListNotWholeOrNotWellFormedCountsAsNone) {
  const std::string header = "Keldara brought back 1\r\n";
  const std::string good = "F 1 2 - C:\\a.txt\r\n";
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {header, "no end line: cut short"},
      {header + good + "end 1", "the last line cut short"},
      {header + good + "end 2\r\n", "the count does not match"},
      {header + good + "end 1\r\nF 1 2 - C:\\b.txt\r\n", "a line after the end"},
      {"Keldara brought back 2\r\n" + good + "end 1\r\n", "another form"},
      {header + "X 1 2 - C:\\a.txt\r\nend 1\r\n", "unknown kind"},
      {header + "F -1 2 - C:\\a.txt\r\nend 1\r\n", "negative size"},
      {header + "F 1x 2 - C:\\a.txt\r\nend 1\r\n", "size not a number"},
      {header + "F 1 2 abc C:\\a.txt\r\nend 1\r\n", "checksum neither 32 digits nor -"},
      {header + "F 1 2 -\r\nend 1\r\n", "no target"},
      {header + "F 1 2 - C:\\a%2.txt\r\nend 1\r\n", "a broken escape"},
      {header + "D 1 2 - 12 C:\\Data\\Mail\r\nend 1\r\n", "the entry is the whole target"},
      {header + "D 1 2 - 5 C:\\Data\\Mail\\a\r\nend 1\r\n", "the entry ends inside a name"},
      {header + "D 1 2 - 0 C:\\Data\\Mail\\a\r\nend 1\r\n", "an empty entry"},
      {header + "D 1 2 - C:\\Data\\Mail\\a\r\nend 1\r\n", "no entry length"},
  };
  // Each failure is reported with the reason for its case.
  for (const auto& c : cases) EXPECT_EQ(ParseBroughtBack(c.text), std::nullopt) << c.why;
}

}  // namespace
}  // namespace keldara
