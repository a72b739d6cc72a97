/*
 * Drives RunFailures over scripted dialogs to check which calls count as failures, and that every
 * call still reaches the wrapped port.
 */
#include "backup/run_failures.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/dialogs/scripted_dialogs.h"

namespace keldara {
namespace {

TEST(RunFailures, CountsWhatWentWrongAndForwardsEverything) {
  ScriptedDialogs shown;
  RunFailures failures(shown);

  failures.message_box(MessageBox{"fine", "Done", Icon::kInformation, Buttons::kOk, 0, {}});
  failures.progress_begin("Copying...");
  EXPECT_TRUE(failures.progress_update(CopyProgress{}));
  failures.process_events();
  EXPECT_EQ(failures.count(), 0);
  EXPECT_FALSE(failures.ended_early());

  failures.message_box(MessageBox{"warned", "Warning", Icon::kWarning, Buttons::kOk, 0, {}});
  failures.message_box(MessageBox{"failed", "Error", Icon::kError, Buttons::kAbortRetryIgnore, 2, {}});
  failures.shell_error(ShellError{"C:\\a.txt", error_number::kFileNotFound, "File not found", "Cannot copy"});
  // The information box and the progress calls count nothing. The warning, the error box and the
  // shell error make three.
  EXPECT_EQ(failures.count(), 3);
  EXPECT_FALSE(failures.ended_early());

  // A full disk stops the whole copy; so does Cancel.
  failures.shell_error(ShellError{"C:\\b.txt", error_number::kDiskFull, "Disk full", "Cannot copy"});
  EXPECT_TRUE(failures.ended_early());
  ScriptedDialogs cancelling;
  cancelling.cancel_progress = true;
  RunFailures cancelled(cancelling);
  // Cancel makes progress_update return false, so add(true) counts it once and marks the run ended
  // early.
  EXPECT_FALSE(cancelled.progress_update(CopyProgress{}));
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_TRUE(cancelled.ended_early());

  // The first port saw all three boxes and both shell errors, though only some of them counted.
  EXPECT_EQ(shown.boxes.size(), 3u);
  EXPECT_EQ(shown.shell_errors.size(), 2u);
  EXPECT_EQ(shown.progress_titles.size(), 1u);
  EXPECT_EQ(shown.events_processed, 1);
}

}  // namespace
}  // namespace keldara
