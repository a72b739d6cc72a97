#include "ui/commands/form_commands.h"

#include <string>
#include <vector>

#include "backup/backup_run.h"
#include "backup/set_verify.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "restore/custom_restore.h"
#include "restore/restore_item.h"
#include "restore/restore_lists.h"
#include "restore/restore_plan.h"
#include "restore/system_restore.h"
#include "restore/undo_set.h"
#include "settings/ini/ini.h"
#include "settings/settings_file.h"
#include "start/autostart_value.h"
#include "start/schedule.h"
#include "ui/commands/attempt.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr char kIncompleteText[] =
    "Backup NOT complete. Some files or folders could not be copied, as the messages said. The set is kept, "
    "marked incomplete; the next backup replaces it.";

// "Restore completed, but 2 items were not restored: C:\a.txt, C:\Data." Long lists name the
// first few; every one of them was shown in its own box already.
std::string NotRestoredText(const std::vector<std::string>& targets) {
  constexpr std::size_t kNamed = 10;
  const std::size_t count = targets.size();
  std::string text = "Restore completed, but " + std::to_string(count) +
                     (count == 1 ? " item was not restored: " : " items were not restored: ");
  for (std::size_t i = 0; i < count && i < kNamed; ++i) text += (i > 0 ? ", " : "") + shown_name(targets[i]);
  if (count > kNamed) text += ", and " + std::to_string(count - kNamed) + " more";
  return text + ".";
}

// Marks the context busy, as a backup run does, while a command works on the sets.
class ActiveCommand {
 public:
  explicit ActiveCommand(Context& ctx) : ctx_(ctx), was_(ctx.backup_run_active) {
    ctx_.backup_run_active = true;
  }
  ~ActiveCommand() { ctx_.backup_run_active = was_; }
  ActiveCommand(const ActiveCommand&) = delete;
  ActiveCommand& operator=(const ActiveCommand&) = delete;

 private:
  Context& ctx_;
  bool was_;
};

// A box names this many findings at most; the console's report names them all.
constexpr std::size_t kFindingsShown = 12;

std::string VerificationBoxText(const std::string& set, const SetVerification& verification) {
  std::string text = VerificationText(set, verification);
  std::size_t lines = 0;
  std::size_t at = 0;
  while ((at = text.find('\n', at)) != std::string::npos) {
    if (++lines > kFindingsShown) {
      const std::size_t more = verification.findings.size() - kFindingsShown;
      text.resize(at);
      text += "\n  and " + std::to_string(more) + " more";
      break;
    }
    ++at;
  }
  return text;
}

void RemoveCurrent(Context& ctx, CheckList& list) {
  const int current = list.list_index();
  if (current < 0) {
    // The folders page asks for a "file" as well: one text for both lists.
    ctx.dialogs.message_box(warning_box("Please select a file to remove from the list.", "Error"));
    return;
  }
  list.remove_item(current);
}

}  // namespace

void FormCommands::Command8_Click() {
  BackupReport report;
  report.outcome = BackupOutcome::kNoNewSet;
  Attempt([&] { report = RunBackup(ctx_, false); });
  // A run that was refused or made no set said why and writes nothing, so the schedule tries
  // again.
  if (!report.made()) return;
  const std::string profile = StartupProfile(ctx_);
  // A manual run restarts both schedules of the unattended run. Failures here are ignored.
  Attempt([&] { ctx_.ini.SetKeyString(profile, "Startup", "Count", "0"); });
  Attempt([&] { ctx_.ini.SetKeyString(profile, "Startup", "Date", ctx_.host.today().yyyymmdd_text()); });
  // "Backup complete" only for a set that is: a set with failures (each shown as it happened)
  // is marked incomplete, and saying it was complete would have the user rely on it.
  if (report.outcome == BackupOutcome::kComplete) {
    Attempt([&] { ctx_.dialogs.message_box(information_box("Backup complete", "Done")); });
  } else {
    Attempt([&] { ctx_.dialogs.message_box(warning_box(kIncompleteText, "Done")); });
  }
  // The run moved the sets: the lines about them speak of what is there now.
  ShowLastCompleteSet(ctx_);
  ShowSetCompleteness(ctx_);
}

void FormCommands::cmdVerify_Click() {
  FrmMain& form = ctx_.form;
  if (form.txtRestore.text().empty()) {
    Attempt([&] { ctx_.dialogs.message_box(error_box("Please select a backup set to verify.")); });
    window_.SetFocus(form.txtRestore);
    return;
  }
  // The window takes no other command meanwhile: a backup run could move the set under the check.
  const ActiveCommand active(ctx_);
  std::string set = form.txtRestore.text();
  while (set.size() > 1 && set.back() == '\\') set.pop_back();
  Attempt([&] {
    const SetVerification verification = VerifySet(ctx_, set);
    if (verification.result == SetVerification::Result::kCancelled) return;
    const bool verified = verification.result == SetVerification::Result::kVerified;
    std::string text = VerificationBoxText(set, verification);
    ctx_.dialogs.message_box(verified ? information_box(std::move(text), "Verify")
                                      : warning_box(std::move(text), "Verify"));
  });
  ShowSetCompleteness(ctx_);
}

void FormCommands::Command18_Click() {
  FrmMain& form = ctx_.form;
  // Exactly empty: a text of blanks is a path the restore tries (and fails on) as it stands.
  if (form.txtRestore.text().empty()) {
    Attempt([&] { ctx_.dialogs.message_box(error_box("Please select a backup to restore.")); });
    window_.SetFocus(form.txtRestore);
    return;
  }
  // What the restore would change goes with the question, as details the user may open.
  RestorePlan plan;
  Attempt([&] { plan = PlanRestore(ctx_, form.txtRestore.text()); });
  Answer answer = Answer::kNo;
  Attempt([&] {
    MessageBox box = question_box(
        "If you restore the backup, the currently used files will be deleted and the data added since the "
        "backup will be lost. Really restore?",
        "Restore?", Answer::kYes);
    box.detailed_text = RestoreDetailsText(plan);
    answer = ctx_.dialogs.message_box(box);
  });
  if (answer != Answer::kYes) return;
  // Without its record a set's copies restore unchecked: a damaged one would replace a good
  // file without a word. The user decides, with No the default.
  if (plan.record == RecordState::kDamaged) {
    answer = Answer::kNo;
    Attempt([&] {
      answer = ctx_.dialogs.message_box(question_box(
          "The record of the backup set " + form.txtRestore.text() +
              " is damaged or cannot be read, so its saved copies cannot be checked before they replace "
              "your files: a damaged copy would be restored as it is.\n\nRestore from it anyway?",
          "Saved copies cannot be checked", Answer::kNo));
    });
    if (answer != Answer::kYes) return;
  }
  // Every file the restore replaces is kept first, so that the restore can be undone.
  UndoDecision undo;
  if (!Attempt([&] { undo = KeepUndoSet(ctx_, form.txtRestore.text(), plan); })) undo = UndoDecision{};
  if (!undo.go_on) return;
  if (undo.kept && !undo.kept->restore_from.empty()) ctx_.restore_from = &undo.kept->restore_from;
  // What the set lost is not restored either; the last message must not call the restore done.
  std::vector<std::string> not_restored = plan.lost;
  ctx_.not_restored = &not_restored;
  {
    RestoreAttributes attributes(ctx_);
    if (form.chkRestoreSysFiles.value() == 1) Attempt([&] { RestoreSystemFiles(ctx_); });
    Attempt([&] { RestoreCustomFiles(ctx_); });
    Attempt([&] { RestoreCustomFolders(ctx_); });
    // An undo takes away what the restore it undoes brought back, each file kept first.
    Attempt([&] { RemoveBroughtBack(ctx_, plan, undo.kept.has_value()); });
    Attempt([&] { SyncRestoredDisks(ctx_, plan); });
    ctx_.not_restored = nullptr;
    ctx_.restore_from = nullptr;
    Attempt([&] { attributes.Tell(); });
  }
  if (undo.kept) Attempt([&] { FinishUndoSet(ctx_, *undo.kept); });
  // Shown also when a step failed, but then it says so: each pass showed its own failures as
  // they happened, and "completed" alone would have the user rely on what did not come back.
  Attempt([&] {
    if (not_restored.empty()) {
      ctx_.dialogs.message_box(information_box("Restore completed.", "Finished"));
    } else {
      ctx_.dialogs.message_box(warning_box(NotRestoredText(not_restored), "Finished"));
    }
  });
}

void FormCommands::Command9_Click() {
  if (ctx_.registry == nullptr) {
    Attempt([&] { SaveSettings(ctx_); });
    window_.Unload();
    return;
  }
  // The settings, the Run value and its login entry as one change, which says what did not take.
  AutostartUpdate update;
  if (!Attempt([&] { update = SaveSettingsAndAutostart(ctx_); })) {
    update.outcome = AutostartUpdate::Outcome::kNothingChanged;
  }
  if (update.outcome == AutostartUpdate::Outcome::kDone) {
    window_.Unload();
    return;
  }
  const bool saved = update.outcome != AutostartUpdate::Outcome::kNothingChanged;
  std::string text = update.message();
  // Settings that could not be saved are still in the window: it stays open, so that nothing
  // is lost; Cancel leaves without saving.
  if (!saved) text += "The window stays open; Cancel leaves it without saving.";
  Attempt([&] { ctx_.dialogs.message_box(saved ? warning_box(text, "Error") : error_box(text)); });
  if (saved) window_.Unload();
}

void FormCommands::Command10_Click() {
  window_.Unload();
}

void FormCommands::cmdRemoveFile_Click() {
  Attempt([&] { RemoveCurrent(ctx_, ctx_.form.lstFiles); });
}

void FormCommands::cmdRemoveFolder_Click() {
  Attempt([&] { RemoveCurrent(ctx_, ctx_.form.lstFolders); });
}

void FormCommands::cmdLoadSettings_Click() {
  // The path is taken as typed: a file that is not there loads as all defaults.
  ctx_.CurrentSettingsFile = ctx_.form.txtSettingsFile.text();
  Attempt([&] { LoadSettings(ctx_); });
}

void FormCommands::cmdSaveSettings_Click() {
  ctx_.CurrentSettingsFile = ctx_.form.txtSettingsFile.text();
  Attempt([&] { SaveSettings(ctx_); });
}

}  // namespace keldara
