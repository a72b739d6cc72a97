#pragma once
// The start procedure: "/s" in the arguments selects the unattended run, which Windows starts
// at every start through the Run value the Exit command registers; anything else is the
// interactive start, which shows the window.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "ui/form/context.h"

namespace keldara {

// The program's exit statuses. Windows never looks at the status of a Run entry; they are for
// scripts and schedulers that start "keldara /s" themselves.
namespace exit_status {
// The unattended run ended normally: the backup was made, or none was due.
inline constexpr int kOk = 0;
// An error ended the run (or the loading of the window) and its message was shown; the backup
// is not complete.
inline constexpr int kFailed = 1;
// A backup was due but the keep count is not a number; the backup run said so and no counter
// was written, so the next start tries again.
inline constexpr int kRefused = 2;
// An interactive start in a build that has no window.
inline constexpr int kNoWindow = 3;
}  // namespace exit_status

// What an unattended run came to.
enum class UnattendedOutcome {
  kNotDue,      // the schedule held no backup
  kBackupMade,  // the backup run went through
  kRefused,     // the backup run refused to start
  kFailed,      // an error ended the run; the message was shown
};
int ExitStatus(UnattendedOutcome outcome);

// The backup run the unattended run calls: MakeBackups, or a stand-in in tests.
using BackupRun = std::function<bool(Context&, bool error_policy)>;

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
// note printed when an interactive start finds no window. Never throws.
std::optional<int> Main(Context& ctx, const ShowWindow& show_window, std::ostream& console);

}  // namespace keldara
