#include "backup/system_file_backup.h"

#include <new>
#include <string>

#include "backup/file_operations.h"
#include "backup/system_file_pass.h"
#include "backup/system_files.h"
#include "platform/dialogs/dialog_port.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// Shows the failure of the entry most recently begun and returns the row to go on from;
// kSystemFiles.size() ends the pass.
std::size_t row_after_failure(Context& ctx, const std::string& last_begun, const Error& error) {
  const Answer answer = ctx.dialogs.message_box(SystemFileErrorBox(last_begun, error));
  const SystemFilePassStep step = StepAfterAnswer(last_begun, answer);
  switch (step.kind) {
    case SystemFilePassStep::Kind::kRow:
      return step.row;
    case SystemFilePassStep::Kind::kInternalError:
      ctx.dialogs.message_box(SystemFileInternalErrorBox());
      return kSystemFiles.size();
    case SystemFilePassStep::Kind::kEnd:
      break;
  }
  return kSystemFiles.size();
}

}  // namespace

void BackupSystemFiles(Context& ctx, std::string_view set) {
  // Never fails; rows 6 to 10 then name files that the copy reports missing in its own window.
  const std::string windows = GetWindowsFolder(ctx);
  const std::string folder = std::string(set) + "\\SysFiles\\";

  // Retry and Ignore find their row again by this name, so it is set before the row's paths
  // are built: a failure in building them belongs to this row.
  std::string last_begun;
  std::size_t row = 0;
  while (row < kSystemFiles.size()) {
    try {
      for (; row < kSystemFiles.size(); ++row) {
        const SystemFile& file = kSystemFiles[row];
        // A greyed box (2) is not checked.
        if ((ctx.form.*file.check_box).value() != 1) continue;
        last_begun = file.name;
        const std::string source =
            file.in_windows_folder ? windows + std::string(file.source) : std::string(file.source);
        CopyItem(ctx, source, folder + std::string(file.backup_name));
      }
    } catch (const Error& error) {
      row = row_after_failure(ctx, last_begun, error);
    } catch (const std::bad_alloc&) {
      row = row_after_failure(ctx, last_begun, Error::out_of_memory());
    }
  }
}

}  // namespace keldara
