#include "backup/backup_run.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/custom_backup.h"
#include "backup/system_file_backup.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/fs/host.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// Keep counts up to this many sets are rotated by trying every rename from the highest number
// down, as the set counter has always done. Beyond it the counter would run for ages over names
// that do not exist, so only the sets that exist are moved (see move_sets_up).
constexpr double kCountedRotationLimit = 32767;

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

// Runs one step of the run under the error policy: true lets a failure the step passes on end
// the run and reach the caller; false abandons the step. Returns whether the step completed.
template <class Step>
bool run_step(bool error_policy, Step&& step) {
  if (error_policy) {
    step();
    return true;
  }
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void move_set(Host& host, const std::string& destination, std::uint64_t number) {
  // A set that does not exist, a new name that is taken and a folder in use are all passed
  // over: the rename simply does not happen.
  static_cast<void>(
      host.rename(destination + BackupSetName(number), destination + BackupSetName(number + 1)));
}

// Moves sets `highest` down to 1 up by one number, highest first. Only set k + 1 can block the
// move of set k, and every move makes set k + 1 from set k, so the outcome depends only on which
// sets exist: moving the existing ones in the same order is the same as trying every number.
void move_sets_up(Host& host, const std::string& destination, double highest) {
  if (!(highest >= 1)) return;
  if (highest <= kCountedRotationLimit) {
    for (auto k = static_cast<std::uint64_t>(highest); k >= 1; --k) move_set(host, destination, k);
    return;
  }
  auto listing = host.list_folder(destination, ListFilter::kEverything);
  if (!listing.ok()) return;
  std::vector<std::uint64_t> numbers;
  for (const DirEntry& entry : listing.value()) {
    const auto number = ParseBackupSetName(entry.name);
    if (number && static_cast<double>(*number) <= highest) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end(), std::greater<>());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (const std::uint64_t number : numbers) move_set(host, destination, number);
}

MessageBox keep_count_box() {
  MessageBox box;
  box.text =
      "The textbox with the number of backups to be kept does not contain a number. Please go to the "
      "'Options' "
      "tab and correct this problem. Backups will not be made.";
  box.title = "Error";
  box.icon = Icon::kError;
  box.buttons = Buttons::kOk;
  return box;
}

}  // namespace

bool MakeBackups(Context& ctx, bool error_policy) {
  // A command started while the window processes its events between our steps must not move
  // the sets under this run.
  if (ctx.backup_run_active) return false;
  const ActiveRun active(ctx);

  bool go_on = true;
  run_step(error_policy, [&] { go_on = RotateBackups(ctx); });
  if (!go_on) return false;
  ctx.dialogs.process_events();

  std::string set;
  if (!run_step(error_policy, [&] { set = CreateBackupFolders(ctx); })) {
    // The passes still need the set; it is where CreateBackupFolders would have put it.
    set = WithClosingBackslash(ctx.form.txtDestination.text()) + BackupSetName(1);
  }
  ctx.dialogs.process_events();

  run_step(error_policy, [&] { BackupSystemFiles(ctx, set); });
  ctx.dialogs.process_events();
  run_step(error_policy, [&] { BackupCustomFiles(ctx, set); });
  ctx.dialogs.process_events();
  run_step(error_policy, [&] { BackupCustomFolders(ctx, set); });
  return true;
}

bool RotateBackups(Context& ctx) {
  const std::string destination = WithClosingBackslash(ctx.form.txtDestination.text());
  const std::string keep_text = ctx.form.txtKeep.text();
  const auto keep = ParseKeepCount(keep_text);
  if (!keep) {
    ctx.dialogs.message_box(keep_count_box());
    return false;
  }

  const std::string oldest = destination + OldestSetName(keep_text, *keep);
  if (ctx.host.folder_exists(oldest)) {
    // A failure is passed over: what could not be deleted stays, and no set is moved onto it.
    static_cast<void>(ctx.host.delete_tree(oldest));
  }
  move_sets_up(ctx.host, destination, HighestSetToMove(*keep));
  return true;
}

std::string CreateBackupFolders(Context& ctx) {
  TextBox& field = ctx.form.txtDestination;
  // The field itself gets the closing backslash, so the window and the saved settings show it.
  if (field.text().empty() || field.text().back() != '\\') field.set_text(field.text() + "\\");
  const std::string destination = field.text();
  const std::string set = destination + BackupSetName(1);
  // One level each: a destination whose parent is missing makes nothing at all. Every failure
  // (a folder that exists already, above all) is passed over.
  for (const std::string& folder :
       {destination, set, set + "\\CustomFiles\\", set + "\\CustomFolders\\", set + "\\SysFiles\\"}) {
    static_cast<void>(ctx.host.make_folder(folder));
  }
  return set;
}

}  // namespace keldara
