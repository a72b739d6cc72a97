/*
 * Checks the progress texts against fixed numbers, including a count of one taking the singular
 * noun and estimates too large to show in seconds.
 */
#include "platform/dialogs/progress_text.h"

#include <gtest/gtest.h>

namespace keldara {
namespace {

TEST(ProgressText, CountsShowTotalsOnlyOnceKnown) {
  CopyProgress progress;
  progress.items_done = 3143;
  progress.bytes_done = 1536;
  progress.seconds_left = 30;  // a guess before the counting: not shown
  EXPECT_EQ(progress_counts_text(progress), "3143 items, 1.5 KB so far");
  EXPECT_EQ(progress_time_left_text(progress), "");
  progress.items_done = 1;
  progress.bytes_done = 12;
  EXPECT_EQ(progress_counts_text(progress), "1 item, 12 bytes so far");

  progress.totals_known = true;
  progress.items_total = 1;
  progress.bytes_total = 5ull * 1024 * 1024 * 1024;
  // "1 of 1 item": the noun follows the total, not the count done.
  EXPECT_EQ(progress_counts_text(progress), "1 of 1 item, 12 bytes of 5.0 GB");
  EXPECT_EQ(progress_time_left_text(progress), "30 seconds");
}

TEST(ProgressText, TimeLeftInTheUnitPeopleRead) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, ""},
      {-3, ""},
      {0.2, "1 second"},
      {12.4, "12 seconds"},
      {89, "89 seconds"},
      {90, "2 minutes"},
      {61 * 60, "61 minutes"},
      {2 * 3600, "2 hours"},
      {1e300, "277778 hours"},
  };
  // 1e300 is capped at 1e9 seconds, which (1e9 + 1800) / 3600 turns into 277778 hours.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace keldara
