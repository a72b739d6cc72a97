#include "backup/backup_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace keldara {
namespace {

TEST(BackupSetNames, BuildsTheNameFromTheNumber) {
  EXPECT_EQ(BackupSetName(1), "Backup 1");
  EXPECT_EQ(BackupSetName(10), "Backup 10");
  EXPECT_EQ(BackupSetName(99999), "Backup 99999");
}

TEST(BackupSetNames, ParsesOnlyNamesARenameOfThatNumberReaches) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> number;
  };
  const Case cases[] = {
      {"Backup 1", 1},
      {"Backup 10", 10},
      {"backup 7", 7},
      {"BACKUP 32768", 32768},
      {"Backup 1234567890123456789", 1234567890123456789ULL},
      {"Backup 0", std::nullopt},
      {"Backup 02", std::nullopt},
      {"Backup  2", std::nullopt},
      {"Backup", std::nullopt},
      {"Backup ", std::nullopt},
      {"Backup1", std::nullopt},
      {"Backup 2a", std::nullopt},
      {"Backup -2", std::nullopt},
      {"Backup 1.5", std::nullopt},
      {"Backup 12345678901234567890", std::nullopt},
      {"My Backup 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBackupSetName(c.name), c.number) << c.name;
}

TEST(KeepCount, NumberTest) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"3", 3},
      {" 3 ", 3},
      {"03", 3},
      {"-5", -5},
      {"+2", 2},
      {"0", 0},
      {"2.5", 2.5},
      {".5", 0.5},
      {"3.", 3},
      {"1e2", 100},
      {"1E+2", 100},
      {"25e-1", 2.5},
      {"99999", 99999},
      {"1e400", inf},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"3a", std::nullopt},
      {"3 4", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKeepCount(c.text), c.value) << '"' << c.text << '"';
}

TEST(KeepCount, OldestSetIsNamedFromTheTrimmedText) {
  EXPECT_EQ(OldestSetName("3", 3), "Backup 3");
  EXPECT_EQ(OldestSetName(" 3 ", 3), "Backup 3");
  EXPECT_EQ(OldestSetName("03", 3), "Backup 03");
  EXPECT_EQ(OldestSetName("1e2", 100), "Backup 1e2");
  EXPECT_EQ(OldestSetName("0.5", 0.5), "Backup 0.5");
  EXPECT_EQ(OldestSetName("1", 1), "Backup 1");
  EXPECT_EQ(OldestSetName("0", 0), "Backup 1");
  EXPECT_EQ(OldestSetName("-5", -5), "Backup 1");
}

TEST(KeepCount, HighestSetToMoveRoundsHalvesToEven) {
  struct Case {
    double keep;
    double highest;
  };
  const Case cases[] = {
      {3, 2},   {1, 0},   {0, -1},  {-5, -6}, {1.5, 0},       {2.5, 2},
      {3.5, 2}, {4.5, 4}, {2.4, 1}, {2.6, 2}, {99999, 99998},
  };
  for (const Case& c : cases) EXPECT_EQ(HighestSetToMove(c.keep), c.highest) << c.keep;
  EXPECT_TRUE(std::isinf(HighestSetToMove(std::numeric_limits<double>::infinity())));
}

TEST(Destination, GetsOneClosingBackslash) {
  EXPECT_EQ(WithClosingBackslash("C:\\Backup"), "C:\\Backup\\");
  EXPECT_EQ(WithClosingBackslash("C:\\Backup\\"), "C:\\Backup\\");
  EXPECT_EQ(WithClosingBackslash(""), "\\");
}

}  // namespace
}  // namespace keldara
