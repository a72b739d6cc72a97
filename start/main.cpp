/*
 * Chooses the run from the argument text. "/s" runs the unattended backup and maps its outcome to
 * an exit status. A verify request checks the sets. Any other arguments load the form and show the
 * window. Every failure becomes a status instead of an exception; a load failure is shown in a box
 * before the form is unloaded.
 */
#include "start/main.h"

#include <ostream>

#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "settings/settings_file.h"
#include "start/caught_error.h"
#include "start/verify_run.h"

namespace keldara {
namespace {

constexpr std::string_view kLoadFailed = "Error loading Keldara. Errornumber is ";

}  // namespace

// A run with nothing due and a run that made a set both end with status 0; kFailed and any value
// outside the enum end as kFailed.
int ExitStatus(UnattendedOutcome outcome) {
  switch (outcome) {
    case UnattendedOutcome::kNotDue:
    case UnattendedOutcome::kBackupMade:
      return exit_status::kOk;
    case UnattendedOutcome::kIncomplete:
      return exit_status::kIncomplete;
    case UnattendedOutcome::kRefused:
      return exit_status::kRefused;
    case UnattendedOutcome::kBusy:
      return exit_status::kBusy;
    case UnattendedOutcome::kNotMade:
      return exit_status::kNotMade;
    case UnattendedOutcome::kFailed:
      break;
  }
  return exit_status::kFailed;
}

bool IsUnattended(const std::string& arguments) {
  // A plain substring test, so "/silent" or "x/sy" also select the unattended run.
  return arguments.find("/s") != std::string::npos;
}

std::optional<int> Main(Context& ctx, const ShowWindow& show_window, std::ostream& console,
                        std::ostream* report) {
  std::string arguments;
  try {
    // When the arguments cannot be read, no run can be chosen, and the program ends without a box.
    arguments = ctx.host.arguments();
  } catch (...) {
    return exit_status::kFailed;
  }
  // "/s" is tested first, so arguments that hold both "/s" and a verify request run the backup.
  if (IsUnattended(arguments)) return ExitStatus(RunUnattended(ctx));
  if (const auto set = VerifyRequest(arguments))
    return RunVerify(ctx, *set, report != nullptr ? *report : console);

  if (!show_window) {
    // Nothing is loaded or written: without a window the interactive start could only record
    // the settings file again.
    console << "keldara: this build has no window, so it cannot start interactively.\n"
               "Run \"keldara /s\" to make the scheduled backup of the settings kept in the program's\n"
               "folder (Backup.ini), as Windows does at every start.\n";
    return exit_status::kNoWindow;
  }
  try {
    Form_Load(ctx);
    show_window(ctx);
    // nullopt keeps the program alive while the window is shown.
    return std::nullopt;
  } catch (...) {
    // Taken at once, inside the catch, as CaughtError requires.
    const Error error = CaughtError();
    try {
      // The box and the unload are wrapped in their own try, so a second failure is dropped and
      // Main still returns kFailed instead of throwing.
      ctx.dialogs.message_box(error_box(StartErrorText(kLoadFailed, error)));
      Form_QueryUnload(ctx);
    } catch (...) {
    }
    return exit_status::kFailed;
  }
}

}  // namespace keldara
