#include "restore/restore_item.h"

#include <optional>
#include <string>

#include "backup/file_operations.h"
#include "platform/dialogs/dialog_port.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// Forwards every window to the port it wraps and counts the copy's error windows, which are
// all that tells the restore that an item of an entry did not come back.
class CopyErrorCount final : public DialogPort {
 public:
  explicit CopyErrorCount(DialogPort& target) : target_(target) {}
  int count() const { return count_; }

  Answer message_box(const MessageBox& box) override { return target_.message_box(box); }
  void shell_error(const ShellError& error) override {
    ++count_;
    target_.shell_error(error);
  }
  void progress_begin(const std::string& title) override { target_.progress_begin(title); }
  bool progress_update(const CopyProgress& progress) override {
    const bool go_on = target_.progress_update(progress);
    // Cancel leaves the rest of the entry where it was.
    if (!go_on) ++count_;
    return go_on;
  }
  void progress_end() override { target_.progress_end(); }
  void set_busy_cursor(bool busy) override { target_.set_busy_cursor(busy); }
  void process_events() override { target_.process_events(); }
  std::optional<std::string> pick_folder() override { return target_.pick_folder(); }
  std::optional<std::string> pick_file(const FileDialogOptions& options) override {
    return target_.pick_file(options);
  }
  int open_document(const std::string& windows_path) override { return target_.open_document(windows_path); }

 private:
  DialogPort& target_;
  int count_ = 0;
};

}  // namespace

RestoreAttributes::RestoreAttributes(Context& ctx) : ctx_(ctx) {
  record_ = SetRecord::Read(ctx_, ctx_.form.txtRestore.text());
  ctx_.set_record = record_ ? &*record_ : nullptr;
  ctx_.copy_observer = &losses_;
}

RestoreAttributes::~RestoreAttributes() {
  ctx_.set_record = nullptr;
  ctx_.copy_observer = nullptr;
}

void RestoreAttributes::Tell() {
  if (auto box = AttributesNotKeptBox(losses_, "the restored files",
                                      "The files themselves are restored; a restore as the administrator "
                                      "(root) sets these attributes too.")) {
    ctx_.dialogs.message_box(*box);
  }
}

RestoreOutcome RestoreItem(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                           const RestoreOptions& options) {
  BusyCursor busy(ctx.dialogs);
  RestoreOptions with_record = options;
  if (ctx.set_record != nullptr) {
    const SetRecord* record = ctx.set_record;
    with_record.recorded_attributes = [record](std::string_view saved) {
      return record->attributes_of(saved);
    };
  }
  if (with_record.observer == nullptr) with_record.observer = ctx.copy_observer;
  return ctx.host.restore_copy(set, item, target, ctx.dialogs, with_record).value();
}

bool ShowRefusal(Context& ctx, std::string_view target, const RestoreOutcome& outcome) {
  MessageBox box;
  switch (outcome.refusal) {
    case RestoreOutcome::Refusal::kNone:
      return false;
    case RestoreOutcome::Refusal::kSavedCopyIsLink:
      // A backup copies what a link points to, so a link where a saved copy belongs was put
      // there afterwards; reading through it could bring any file of this machine to the target.
      box.text = std::string(target) + " is not restored: its saved copy " + outcome.where +
                 " is a symbolic link, which a backup never makes. Nothing was read through it.";
      break;
    case RestoreOutcome::Refusal::kLeavesDrive:
      box.text = std::string(target) + " is not restored: the way to it leads out of drive " + outcome.drive +
                 " through the symbolic link " + outcome.where +
                 ". A restore writes only inside the drive that an entry names.";
      break;
  }
  box.title = "Warning";
  box.icon = Icon::kWarning;
  box.buttons = Buttons::kOk;
  ctx.dialogs.message_box(box);
  return true;
}

void RestoreAndTell(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                    const RestoreOptions& options) {
  CopyErrorCount counted(ctx.dialogs);
  Context counting{ctx.host, ctx.form, ctx.ini, ctx.registry, counted, ctx.CurrentSettingsFile};
  // The same restore, through the counting port: the set's record and what gathers the
  // attributes a disk would not keep go along.
  counting.set_record = ctx.set_record;
  counting.copy_observer = ctx.copy_observer;
  counting.not_restored = ctx.not_restored;
  const RestoreOutcome outcome = RestoreItem(counting, set, item, target, options);
  if (ShowRefusal(ctx, target, outcome) || counted.count() > 0) NoteNotRestored(ctx, target);
}

void NoteNotRestored(Context& ctx, std::string_view target) {
  if (ctx.not_restored != nullptr) ctx.not_restored->emplace_back(target);
}

}  // namespace keldara
