/*
 * Runs parse_file_filter over a table of filter texts and compares every entry's description and
 * patterns with what is expected.
 */
#include "ui/dialogs/file_filter.h"

#include <gtest/gtest.h>

namespace keldara {
namespace {

TEST(FileFilter, ParsesTheWindowsForm) {
  using Entries = std::vector<FileFilter>;
  // Each case pairs a filter text with the full list of entries it must give, including the "All
  // Files" fallback cases.
  const struct {
    const char* text;
    Entries expected;
  } cases[] = {
      {"All Files|*.*|", {{"All Files", {"*.*"}}}},
      {"All Files|*.*", {{"All Files", {"*.*"}}}},
      {"Settings|*.ini|Text|*.txt; *.log|", {{"Settings", {"*.ini"}}, {"Text", {"*.txt", "*.log"}}}},
      {"|*.bat|", {{"*.bat", {"*.bat"}}}},                // no description: the pattern
      {"Nothing||Batch|*.bat|", {{"Batch", {"*.bat"}}}},  // no pattern: left out
      {"", {{"All Files", {"*.*"}}}},                     // nothing usable: every file
      {"Lonely description", {{"All Files", {"*.*"}}}},
  };
  for (const auto& [text, expected] : cases) {
    const Entries got = parse_file_filter(text);
    // The size is asserted before indexing so the loop never reads past either vector; an
    // assertion failure stops the whole test, not only the current case.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].description, expected[i].description) << text;
      EXPECT_EQ(got[i].patterns, expected[i].patterns) << text;
    }
  }
}

}  // namespace
}  // namespace keldara
