/*
 * Decides how the system-file backup pass goes on after its Abort/Retry/Ignore box is answered,
 * and builds that box and the internal-error box. StepAfterAnswer finds the entry most recently
 * begun by name in kSystemFiles.
 */
#include "backup/system_file_pass.h"

#include <string>

#include "backup/system_files.h"
#include "platform/base/product.h"
#include "platform/dialogs/message_boxes.h"

namespace keldara {

SystemFilePassStep StepAfterAnswer(std::string_view last_begun, Answer answer) {
  using Kind = SystemFilePassStep::Kind;
  // Abort is checked before the name lookup, so it ends the pass even when the name matches no
  // row.
  if (answer == Answer::kAbort) return {Kind::kEnd, 0};
  for (std::size_t row = 0; row < kSystemFiles.size(); ++row) {
    if (kSystemFiles[row].name != last_begun) continue;
    if (answer == Answer::kRetry) return {Kind::kRow, row};
    // Ignore on the last row, for example row 9 of 10, gives 9 + 1 == 10, so the pass ends.
    if (row + 1 == kSystemFiles.size()) return {Kind::kEnd, 0};
    return {Kind::kRow, row + 1};
  }
  // Retry or Ignore with a name that matches no row lands here.
  return {Kind::kInternalError, 0};
}

MessageBox SystemFileErrorBox(std::string_view name, const Error& error) {
  // Ignore is passed as the box's default answer.
  return abort_retry_ignore_box("Error backing up " + std::string(name) + ". Error number is " +
                                    std::to_string(error.number()) + " Error description is " +
                                    error.description() + ".",
                                Answer::kIgnore);
}

MessageBox SystemFileInternalErrorBox() {
  return error_box(
      "An unexpected error occured. Cannot determine if system-files are backed up. If you this error "
      "persits "
      "please send an email to " +
          std::string(product::kMakerEmail) + ". Please include the error-number KD-01",
      "Internal Error");
}

}  // namespace keldara
