#include <string>

#include "backup/backup_run.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "settings/ini/ini.h"
#include "settings/settings_file.h"
#include "start/caught_error.h"
#include "start/main.h"
#include "start/schedule.h"

namespace keldara {
namespace {

constexpr std::string_view kRunFailed =
    "An error occured while making the backups. Backup NOT complete. Keldara will exit now. Errornumber is ";

// Why a due backup made no set; the run said so already.
UnattendedOutcome not_made(BackupOutcome outcome) {
  switch (outcome) {
    case BackupOutcome::kRefused:
      return UnattendedOutcome::kRefused;
    case BackupOutcome::kBusy:
      return UnattendedOutcome::kBusy;
    default:
      return UnattendedOutcome::kNotMade;
  }
}

// Acts on the schedule: perhaps back up, then write the counter the mode uses. A counter is
// written only after a run that made a set (complete or not), so a run that was refused, found
// the destination busy, could not make a set or failed is tried again at the next start.
UnattendedOutcome ActOnSchedule(Context& ctx, const Schedule& schedule, const BackupRun& make_backups) {
  const std::string profile = StartupProfile(ctx);
  const bool due = BackupDue(schedule, ctx.host.today().yyyymmdd());
  if (!due) {
    // Mode 2 counts the starts that made no backup; the other modes write nothing.
    if (schedule.Mode == 2)
      ctx.ini.SetKeyString(profile, "Startup", "Count", std::to_string(schedule.Count + 1));
    return UnattendedOutcome::kNotDue;
  }
  const BackupReport report = make_backups(ctx, true);
  if (!report.made()) return not_made(report.outcome);
  if (schedule.Mode == 2) ctx.ini.SetKeyString(profile, "Startup", "Count", "0");
  // The date is read again: a long backup may have run past midnight.
  if (schedule.Mode == 3) ctx.ini.SetKeyString(profile, "Startup", "Date", ctx.host.today().yyyymmdd_text());
  return report.outcome == BackupOutcome::kComplete ? UnattendedOutcome::kBackupMade
                                                    : UnattendedOutcome::kIncomplete;
}

}  // namespace

UnattendedOutcome RunUnattended(Context& ctx) {
  return RunUnattended(ctx, RunBackup);
}

UnattendedOutcome RunUnattended(Context& ctx, const BackupRun& make_backups) {
  UnattendedOutcome outcome = UnattendedOutcome::kFailed;
  try {
    // The window is loaded but never shown: its load handler fills the working state the
    // backup run reads.
    Form_Load(ctx);
    const Schedule schedule = ReadSchedule(ctx);
    outcome = ActOnSchedule(ctx, schedule, make_backups);
  } catch (...) {
    const Error error = CaughtError();
    outcome = UnattendedOutcome::kFailed;
    try {
      ctx.dialogs.message_box(error_box(StartErrorText(kRunFailed, error)));
    } catch (...) {
      // Nothing is left to report it with; the exit status still tells the failure.
    }
  }
  // Unloading the window records the settings file for the next start, after a failure too.
  try {
    Form_QueryUnload(ctx);
  } catch (...) {
  }
  return outcome;
}

}  // namespace keldara
