#pragma once
// The start procedure: "/s" in the arguments selects the unattended run, which Windows starts
// at every start through the Run value the Exit command registers; "/verify" first checks the
// backup sets (start/verify_run.h); anything else is the interactive start, which shows the
// window.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "backup/backup_run.h"
#include "ui/form/context.h"

namespace keldara {

// The program's exit statuses. Windows never looks at the status of a Run entry; they are for
// scripts and schedulers that start "keldara /s" themselves. Anything but 0 means the
// destination holds no new complete set from this start.
namespace exit_status {
// The unattended run ended normally: a complete backup set was made, or none was due.
inline constexpr int kOk = 0;
// An error ended the run (or the loading of the window) and its message was shown; the backup
// is not complete.
inline constexpr int kFailed = 1;
// A backup was due but the keep count is not a whole number; the backup run said so and no
// counter was written, so the next start tries again.
inline constexpr int kRefused = 2;
// An interactive start where no window can be shown (no display): the start error was shown
// on the console and the window unloaded.
inline constexpr int kNoWindow = 3;
// The backup set was made, but some items could not be copied or a copy ended early (each
// shown); the set is marked incomplete and the next run replaces it. The counter was written.
inline constexpr int kIncomplete = 4;
// Another backup run was working on the destination; nothing was changed and no counter
// written, so the next start tries again.
inline constexpr int kBusy = 5;
// No set could be made: the new set would not fit, or the sets could not be read or moved, or
// "Backup 1" could not be made (the message says which). No complete set was lost, nothing
// was copied and no counter written.
inline constexpr int kNotMade = 6;
// "/verify" (start/verify_run.h): a set checked holds an item that is changed, missing,
// unreadable or not in its record, or its record is damaged.
inline constexpr int kDamaged = 7;
// "/verify": nothing was found damaged, but not everything could be checked: no complete set,
// a set named that is not one or is incomplete, a set of an earlier version, or Cancel.
inline constexpr int kNotVerified = 8;
}  // namespace exit_status

// What an unattended run came to.
enum class UnattendedOutcome {
  kNotDue,      // the schedule held no backup
  kBackupMade,  // the backup run made a complete set
  kIncomplete,  // the backup run made a set, but with failures
  kRefused,     // the backup run refused to start (keep count)
  kBusy,        // another run had the destination
  kNotMade,     // the backup run could not make a set
  kFailed,      // an error ended the run; the message was shown
};
int ExitStatus(UnattendedOutcome outcome);

// The backup run the unattended run calls: RunBackup, or a stand-in in tests.
using BackupRun = std::function<BackupReport(Context&, bool error_policy)>;

// True when the argument text holds "/s" (case-sensitive) anywhere.
bool IsUnattended(const std::string& arguments);

// The unattended run: load the window hidden, test the schedule, perhaps back up, write the
// counter, unload. Shows only the message boxes the run itself needs. Never throws.
UnattendedOutcome RunUnattended(Context& ctx);
UnattendedOutcome RunUnattended(Context& ctx, const BackupRun& make_backups);

// Shows the main window, whose working state Main has just loaded (Form_Load). Empty in a
// build without a window.
using ShowWindow = std::function<void(Context&)>;

// The start procedure. Returns the exit status when the program is to end now, or nullopt
// when the window is shown and the program lives on until it is unloaded. `console` takes the
// note printed when an interactive start finds no window; `report` what "/verify" found
// (`console` when null). Never throws.
std::optional<int> Main(Context& ctx, const ShowWindow& show_window, std::ostream& console,
                        std::ostream* report = nullptr);

}  // namespace keldara
