#include "restore/undo_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/backup_sets.h"

namespace keldara {
namespace {

TEST(UndoSetNameTest, NamesAndTheirNumbersAndNoBackupSetName) {
  EXPECT_EQ(UndoSetName(1), "Before restore 1");
  const struct {
    const char* name;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"Before restore 1", 1},
      {"Before restore 3", 3},
      {"before RESTORE 2", 2},  // names match without case on this file system
      {"Before restore 03", std::nullopt},
      {"Before restore 0", std::nullopt},
      {"Before restore ", std::nullopt},
      {"Before restore 1a", std::nullopt},
      {"Before restore", std::nullopt},
      {"Backup 1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUndoSetName(c.name), c.number) << c.name;
    // A backup run's rotation takes only its own names: it never moves, retires or reuses an
    // undo set.
    if (c.number) {
      EXPECT_EQ(ParseBackupSetName(c.name), std::nullopt) << c.name;
    }
  }
}

}  // namespace
}  // namespace keldara
