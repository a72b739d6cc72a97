#include "backup/backup_run.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "backup/backup_room.h"
#include "backup/backup_sets.h"
#include "backup/custom_backup.h"
#include "backup/run_failures.h"
#include "backup/set_record.h"
#include "backup/set_reuse.h"
#include "backup/system_file_backup.h"
#include "platform/base/attempt.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "settings/ini/ini.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// Marks the context while a run is under way, and clears the mark however the run ends.
class ActiveRun {
 public:
  explicit ActiveRun(Context& ctx) : ctx_(ctx) { ctx_.backup_run_active = true; }
  ~ActiveRun() { ctx_.backup_run_active = false; }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;

 private:
  Context& ctx_;
};

// Tells the host the run's destination, which copies leave out of a Wine user folder that
// holds it (Host::set_copies_leave_out), for as long as the run lasts.
class LeftOutOfCopies {
 public:
  LeftOutOfCopies(Host& host, std::string destination) : host_(host) {
    host_.set_copies_leave_out(std::move(destination));
  }
  ~LeftOutOfCopies() { host_.set_copies_leave_out({}); }
  LeftOutOfCopies(const LeftOutOfCopies&) = delete;
  LeftOutOfCopies& operator=(const LeftOutOfCopies&) = delete;

 private:
  Host& host_;
};

// Runs one step of the run under the error policy: true lets a failure the step passes on end
// the run and reach the caller; false abandons the step. Returns whether the step completed.
template <class Step>
bool run_step(bool error_policy, Step&& step) {
  if (error_policy) {
    step();
    return true;
  }
  return attempt(step);
}

std::string reason(const Error& error) {
  return "error " + std::to_string(error.number()) + ": " + error.description();
}

MessageBox keep_count_box() {
  return error_box(
      "The textbox with the number of backups to be kept does not contain a number. Please go to the "
      "'Options' "
      "tab and correct this problem. Backups will not be made.");
}

// The destination's lock, taken before the rotation and held to the end of the run. False
// when another run kept it for all of kDestinationLockWait.
bool lock_destination(Context& run, const std::string& destination, std::unique_ptr<FolderLock>& lock) {
  // The lock is the folder's own, so the folder must be there: made one level, as
  // CreateBackupFolders makes it, a failure passed over.
  static_cast<void>(run.host.make_folder(destination));
  auto locked = run.host.lock_folder(destination, kDestinationLockWait);
  // A destination that cannot be made, or a file system that cannot lock, leaves the run
  // unguarded: the first cannot take a set anyway, and the second is no worse than before.
  if (!locked.ok()) return true;
  if (!locked.value()) return false;
  lock = std::move(locked.value());
  return true;
}

// What the run found of an earlier run that did not finish, said once at its end.
struct EarlierRun {
  bool unfinished = false;  // it left its working folders or an incomplete "Backup 1"
};

// List, decide, check the room, act. Returns why the run stops, or nullopt to go on; `reused`
// gets the set the rotation reuses as the new one, with what its copies prove (read before the
// rotation marks it). A set that cannot be read is named on `notes`, which counts no failure:
// the run can still make a whole set.
std::optional<BackupOutcome> make_room(Context& run, DialogPort& notes, const std::string& destination,
                                       std::uint64_t keep, std::optional<ReusedSet>& reused,
                                       EarlierRun& earlier) {
  auto listed = ListDestination(run, destination);
  if (!listed.ok()) {
    run.dialogs.message_box(error_box("The backup sets in " + destination + " cannot be read (" +
                                      reason(listed.error()) +
                                      "). Backups will not be made; no backup set was changed."));
    return BackupOutcome::kNoNewSet;
  }
  for (const std::string& folder : listed.value().unreadable) {
    notes.message_box(warning_box("The backup set " + folder +
                                  " cannot be read: the disk reports an error for it, and may be damaged. It "
                                  "is left as it is and is not counted among the sets kept. Have the disk "
                                  "checked (fsck) and copy off what you need from it."));
  }
  const RotationPlan plan = PlanRotation(listed.value(), keep);
  earlier.unfinished =
      !plan.leftovers.empty() || plan.reuse == RotationPlan::Reuse::kLeftover || plan.replace_incomplete;
  if (const std::string folder = ReusedSetFolder(destination, plan); !folder.empty()) {
    reused = ReusedSet{folder, ReadSavedCopyEvidence(run, folder), RecordedContents::Read(run, folder)};
    // The count of the room notes the copies it finds current, and the copy keeps them on it.
    reused->evidence.seen = std::make_shared<SeenCopies>();
  }
  if (const Room room = RoomForNewSet(run, destination, plan, reused ? &*reused : nullptr); !room.fits()) {
    run.dialogs.message_box(NoRoomBox(destination, room));
    return BackupOutcome::kNoRoom;
  }
  const Status rotated = ApplyRotation(run, destination, plan);
  const std::string newest = destination + BackupSetName(1);
  if (run.host.attributes(newest).ok()) {
    // Whatever kept it there, the new set must not be copied into it.
    const std::string why = rotated.ok() ? "it is still there" : reason(rotated.error());
    run.dialogs.message_box(error_box("The backup set " + newest + " could not be moved out of the way (" +
                                      why +
                                      "). Backups will not be made, so that this set is not overwritten."));
    return BackupOutcome::kNoNewSet;
  }
  return std::nullopt;
}

// The index files the copy passes wrote, which the restore needs as much as the copies: into
// the record as they are now. One that is there but cannot be read fails the recording: a set
// whose record leaves out a file it holds would not verify, so it must not count as complete.
Status record_index_files(Context& run, const std::string& set, SetRecorder& recorder) {
  for (const std::string_view index : {"CustomFiles\\info.ini", "CustomFolders\\info.ini"}) {
    const std::string path = WithClosingBackslash(set) + std::string(index);
    auto attributes = run.host.attributes(path);
    if (!attributes.ok()) {
      // A pass with nothing to list writes no index.
      const int number = attributes.error().number();
      if (number == Error::file_not_found().number() || number == Error::path_not_found().number()) continue;
      return attributes.error();
    }
    auto text = run.host.read_file(path);
    if (!text.ok()) return text.error();
    auto stamp = run.host.stamp(path);
    if (!stamp.ok()) return stamp.error();
    recorder.add_file(index, attributes.value(), stamp.value().modified_ns,
                      FileContent{text.value().size(), ChecksumOf(text.value())});
  }
  return Status::success();
}

// Makes the set's copies durable, writes its record, then removes the marker when nothing
// failed: the set is complete. Each step is on the disk before the next begins (the flush of
// the disk, the record's atomic write, the marker's durable removal), so a power cut at any
// moment leaves either a set still marked incomplete or a complete one with its whole record
// and every byte it vouches for; and the run says it is done only after the last of them. An
// incomplete set gets its record too, so that what it holds comes back with its attributes.
BackupOutcome finish(Context& run, const RunFailures& failures, const std::string& set, const Status& located,
                     SetRecorder& recorder) {
  const Status synced = run.host.sync_disk(set);
  // A set whose place the run could not tell has a record that names nothing it holds.
  const Status indexed = located.ok() ? record_index_files(run, set, recorder) : located;
  const Status recorded = WriteSetRecord(run, set, recorder);
  if (failures.count() > 0 || failures.ended_early()) return BackupOutcome::kIncomplete;
  Status unmarked = !synced.ok() ? synced : !indexed.ok() ? indexed : recorded;
  if (unmarked.ok()) unmarked = MarkSetComplete(run, set);
  if (unmarked.ok()) return BackupOutcome::kComplete;
  run.dialogs.message_box(warning_box("The backup set " + set +
                                      " was made, but it cannot be marked complete (" +
                                      reason(unmarked.error()) + "). The next backup run replaces it."));
  return BackupOutcome::kIncomplete;
}

}  // namespace

BackupReport RunBackup(Context& ctx, bool error_policy) {
  BackupReport report;
  // A command started while the window processes its events between our steps must not move
  // the sets under this run.
  if (ctx.backup_run_active) {
    report.outcome = BackupOutcome::kBusy;
    return report;
  }
  const ActiveRun active(ctx);
  RunFailures failures(ctx.dialogs);
  Context run{ctx.host, ctx.form, ctx.ini, ctx.registry, failures, ctx.CurrentSettingsFile, true};
  const auto stop = [&](BackupOutcome outcome) {
    report.outcome = outcome;
    report.failures = failures.count();
    report.ended_early = failures.ended_early();
    return report;
  };

  const auto keep = SetsToKeep(run.form.txtKeep.text());
  if (!keep) {
    run.dialogs.message_box(keep_count_box());
    return stop(BackupOutcome::kRefused);
  }
  const std::string destination = WithClosingBackslash(run.form.txtDestination.text());
  std::unique_ptr<FolderLock> lock;
  if (!lock_destination(run, destination, lock)) {
    run.dialogs.message_box(
        warning_box("Another backup run is working in " + destination +
                    " right now. This backup will not be made; no backup set was changed."));
    return stop(BackupOutcome::kBusy);
  }

  const LeftOutOfCopies left_out(run.host, destination);
  // Before any source is looked at: the copy keeps old copies on what the count of the room saw
  // of them, so the set may claim its copies in line only from before that look.
  run.in_line_moment = InLineMomentNow(run.host);
  std::optional<BackupOutcome> stopped;
  std::optional<ReusedSet> reused;
  EarlierRun earlier;
  if (!run_step(error_policy,
                [&] { stopped = make_room(run, ctx.dialogs, destination, *keep, reused, earlier); }))
    failures.add(true);
  if (stopped) return stop(*stopped);
  if (reused) run.bring_in_line = &reused->evidence;
  run.dialogs.process_events();

  std::string set;
  try {
    set = CreateBackupFolders(run);
  } catch (const std::bad_alloc&) {
    if (error_policy) throw;
    failures.add(true);
    return stop(BackupOutcome::kNoNewSet);
  } catch (const Error& error) {
    run.dialogs.message_box(error_box("The new backup set " + destination + BackupSetName(1) +
                                      " cannot be made (" + reason(error) + "). Backups will not be made."));
    return stop(BackupOutcome::kNoNewSet);
  }
  report.set = set;
  run.dialogs.process_events();
  auto set_folder = run.host.resolve(set);
  SetRecorder recorder(set_folder.ok() ? set_folder.value().string() : std::string());
  if (reused) recorder.set_earlier(std::move(reused->record));
  run.copy_observer = &recorder;

  // Each pass reports its own failures; one it passes on is a failure of the run as well.
  const int lost_before = run.ini.lost_writes();
  // A disk that failed as a whole was said once; the passes after it would only fail in turn.
  if (!run_step(error_policy, [&] { BackupSystemFiles(run, set); })) failures.add(true);
  run.dialogs.process_events();
  if (!failures.disk_failed() && !run_step(error_policy, [&] { BackupCustomFiles(run, set); }))
    failures.add(true);
  run.dialogs.process_events();
  if (!failures.disk_failed() && !run_step(error_policy, [&] { BackupCustomFolders(run, set); }))
    failures.add(true);
  // The index files are written without a word about a write that fails; the restore needs
  // every line of them. A disk that failed as a whole was said already.
  if (run.ini.lost_writes() > lost_before && !failures.disk_failed()) {
    const Error why = run.ini.last_lost_write().value_or(Error::path_file_access());
    run.dialogs.message_box(warning_box("The index files of the backup set " + set +
                                        " could not be written in full (" + reason(why) +
                                        "), so a restore may not find some of its files. The next backup run "
                                        "replaces this set."));
  }
  const BackupOutcome outcome =
      finish(run, failures, set, set_folder.ok() ? Status::success() : Status(set_folder.error()), recorder);
  // Said once, after the set is marked: what the disk would not keep is in the record, so the
  // set is no less complete for it.
  if (auto box = AttributesNotKeptBox(recorder, "the backup set " + set,
                                      "The copies are made, and the set records every attribute: a restore "
                                      "puts them back.")) {
    ctx.dialogs.message_box(*box);
  }
  if (earlier.unfinished) {
    ctx.dialogs.message_box(information_box("The backup run before this one did not finish in " +
                                                destination +
                                                " (it met a failure, was stopped, or the power or the disk "
                                                "failed). This run took up what it left; no "
                                                "complete backup set was lost.",
                                            "Backup"));
  }
  return stop(outcome);
}

bool MakeBackups(Context& ctx, bool error_policy) {
  return RunBackup(ctx, error_policy).made();
}

bool RotateBackups(Context& ctx) {
  const auto keep = SetsToKeep(ctx.form.txtKeep.text());
  if (!keep) {
    ctx.dialogs.message_box(keep_count_box());
    return false;
  }
  const std::string destination = WithClosingBackslash(ctx.form.txtDestination.text());
  // Failures are passed over: what cannot be listed or moved stays where it is.
  auto listed = ListDestination(ctx, destination);
  if (listed.ok()) static_cast<void>(ApplyRotation(ctx, destination, PlanRotation(listed.value(), *keep)));
  return true;
}

std::string CreateBackupFolders(Context& ctx) {
  TextBox& field = ctx.form.txtDestination;
  // The field itself gets the closing backslash, so the window and the saved settings show it.
  if (field.text().empty() || field.text().back() != '\\') field.set_text(field.text() + "\\");
  const std::string destination = field.text();
  const std::string set = destination + BackupSetName(1);
  // One level: a destination whose parent is missing is not made, and the set then cannot be.
  static_cast<void>(ctx.host.make_folder(destination));
  if (ctx.host.attributes(set).ok()) throw Error::file_already_exists();

  // The set gets its marker before it gets its name, so no "Backup 1" is ever without either
  // its marker or everything it was meant to hold. A working folder still here is the set the
  // rotation reuses, marked already: it is marked again for this run, becomes "Backup 1" and
  // loses what the new set will not hold before anything is copied.
  const std::string working = destination + std::string(kNewSetFolder);
  const bool reused = ctx.host.folder_exists(working);
  if (!reused) ctx.host.make_folder(working).throw_if_error();
  MarkSetIncomplete(ctx, working).throw_if_error();
  ctx.host.rename(working, set).throw_if_error();
  if (reused) RemoveOldEntries(ctx, set);

  // Every failure is passed over: the copies make what is missing.
  for (const std::string& folder :
       {set + "\\CustomFiles\\", set + "\\CustomFolders\\", set + "\\SysFiles\\"}) {
    static_cast<void>(ctx.host.make_folder(folder));
  }
  return set;
}

}  // namespace keldara
