/*
 * Tests for the set names, the keep count, the rotation plan and the closing-backslash helper, all
 * run as pure functions with no host or Context. Most tests hold a table of cases, feed each one
 * through the function and tag any failure with that case's text or name. The rotation test builds
 * Destination values from FoundSet lists and compares whole RotationPlans through their defaulted
 * ==. Every field therefore counts, including leftovers and reuse.
 */
#include "backup/backup_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace keldara {
namespace {

TEST(BackupSetNames, BuildsTheNameFromTheNumber) {
  EXPECT_EQ(BackupSetName(1), "Backup 1");
  EXPECT_EQ(BackupSetName(10), "Backup 10");
  EXPECT_EQ(BackupSetName(99999), "Backup 99999");
}

// "Backup 0" and "Backup 02" fail the leading-zero check, and "Backup " fails because nothing
// follows the prefix. The 19-digit case parses, but the 20-digit one fails the length limit before
// any digit is read.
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
  // Each rejected text fails the grammar in is_decimal_number, so strtod_l never sees "nan",
  // "inf", "0x10" or "1,5". "1e400" passes the grammar, and the conversion turns it into infinity.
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

TEST(KeepCount, KeepsTheNumbersValue) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> keep;
  };
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Order matters in SetsToKeep: "0.5" and "-2.5" are refused by the whole-number check before the
  // "1 or less keeps 1" rule. "1e30" is finite but at least 1.8e19, so it keeps the maximum.
  // "-1e400" is negative infinity and keeps 1.
  const Case cases[] = {
      {"3", 3},
      {"03", 3},
      {"+3", 3},
      {"3.0", 3},
      {" 3 ", 3},
      {"3e0", 3},
      {"30e-1", 3},
      {"1e2", 100},
      {"99999", 99999},
      {"1", 1},
      {"0", 1},
      {"-5", 1},
      {"-0", 1},
      {"1e400", most},
      {"-1e400", 1},
      {"1e30", most},
      {"2.5", std::nullopt},
      {"0.5", std::nullopt},
      {"-2.5", std::nullopt},
      {"3.0001", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SetsToKeep(c.text), c.keep) << '"' << c.text << '"';
}

TEST(Rotation, PlansFromWhatTheDestinationHolds) {
  using Numbers = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    std::vector<FoundSet> sets;
    std::uint64_t keep;
    RotationPlan plan;
  };
  // Only the number and complete are set, so readable keeps its default of true.
  const auto complete = [](std::initializer_list<std::uint64_t> numbers) {
    std::vector<FoundSet> sets;
    for (const std::uint64_t n : numbers) sets.push_back({n, true});
    return sets;
  };
  using Reuse = RotationPlan::Reuse;
  // Initializers follow the member order: leftovers, replace_incomplete, retire, move_up, reuse.
  // For example, with {1, 2, 4, 5} and keep 5, the first free number is 3. Since 3 is not above 5,
  // sets 2 and 1 move and nothing is retired. In "unreadable set at the count", free is 4, which
  // is above 3, but set 3 is unreadable. So sets 3, 2 and 1 move and no set retires.
  const Case cases[] = {
      {"full: the oldest kept goes, reused",
       complete({1, 2, 3}),
       3,
       {{}, false, 3, Numbers{2, 1}, Reuse::kRetired}},
      {"room left: nothing goes", complete({1, 2}), 3, {{}, false, std::nullopt, Numbers{2, 1}}},
      {"no sets", {}, 3, {{}, false, std::nullopt, {}}},
      {"keep 1 replaces Backup 1", complete({1, 2}), 1, {{}, false, 1, {}, Reuse::kRetired}},
      {"keep lowered: sets above stay",
       complete({1, 2, 3, 4, 5}),
       3,
       {{}, false, 3, Numbers{2, 1}, Reuse::kRetired}},
      {"a gap: move only up to it", complete({1, 3}), 3, {{}, false, std::nullopt, Numbers{1}}},
      {"a gap below the count", complete({1, 2, 4, 5}), 5, {{}, false, std::nullopt, Numbers{2, 1}}},
      {"no Backup 1: nothing moves", complete({2, 3}), 3, {{}, false, std::nullopt, {}}},
      {"far sets stay",
       complete({1, 2, 3, 99998, 99999}),
       99999,
       {{}, false, std::nullopt, Numbers{3, 2, 1}}},
      {"huge count",
       complete({1, 7}),
       std::numeric_limits<std::uint64_t>::max(),
       {{}, false, std::nullopt, Numbers{1}}},
      {"incomplete Backup 1 is replaced, nothing else",
       {{1, false}, {2, true}, {3, true}},
       3,
       {{}, true, std::nullopt, {}, Reuse::kFirst}},
      {"incomplete Backup 1 with keep 1", {{1, false}}, 1, {{}, true, std::nullopt, {}, Reuse::kFirst}},
      {"incomplete set elsewhere moves like any",
       {{1, true}, {2, false}},
       3,
       {{}, false, std::nullopt, Numbers{2, 1}}},
      // A set the disk cannot read is never replaced, retired or reused: it moves up out of the way.
      {"unreadable Backup 1 moves up, the oldest goes",
       {{1, false, false}, {2, true}, {3, true}},
       3,
       {{}, false, 3, Numbers{2, 1}, Reuse::kRetired}},
      {"unreadable set at the count is moved past it, nothing goes",
       {{1, true}, {2, true}, {3, false, false}},
       3,
       {{}, false, std::nullopt, Numbers{3, 2, 1}}},
      {"then it stays above the count",
       {{1, true}, {2, true}, {3, true}, {4, false, false}},
       3,
       {{}, false, 3, Numbers{2, 1}, Reuse::kRetired}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE attaches the case name to any failing EXPECT inside this loop pass.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanRotation(Destination{c.sets, {}}, c.keep), c.plan);
  }
  // Working folders of a killed run go first, whatever else is planned, but for the new set
  // it was making or reusing: that is reused, and the set retired is deleted.
  const RotationPlan plan = PlanRotation(
      Destination{complete({1, 2}), {std::string(kRetiredSetFolder), std::string(kNewSetFolder)}}, 2);
  // kNewSetFolder is taken out of leftovers and reused, yet retire is still 2. That set is deleted
  // rather than reused, because kLeftover outranks kRetired.
  EXPECT_EQ(plan, (RotationPlan{{std::string(kRetiredSetFolder)}, false, 2, Numbers{1}, Reuse::kLeftover}));
  EXPECT_EQ(ReusedSetFolder("C:\\Backup\\", plan), "C:\\Backup\\" + std::string(kNewSetFolder));
  EXPECT_EQ(ReusedSetFolder("C:\\Backup\\", PlanRotation(Destination{complete({1, 2, 3}), {}}, 3)),
            "C:\\Backup\\Backup 3");
  // With room left there is no retire, so reuse stays kNone and the folder is empty.
  EXPECT_EQ(ReusedSetFolder("C:\\Backup\\", PlanRotation(Destination{complete({1, 2}), {}}, 3)), "");
}

TEST(Destination, GetsOneClosingBackslash) {
  EXPECT_EQ(WithClosingBackslash("C:\\Backup"), "C:\\Backup\\");
  EXPECT_EQ(WithClosingBackslash("C:\\Backup\\"), "C:\\Backup\\");
  // The empty input gets a backslash too, because the empty check comes before the check of the
  // last character.
  EXPECT_EQ(WithClosingBackslash(""), "\\");
}

}  // namespace
}  // namespace keldara
