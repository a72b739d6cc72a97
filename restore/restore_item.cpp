#include "restore/restore_item.h"

#include <string>

#include "backup/file_operations.h"
#include "platform/dialogs/dialog_port.h"
#include "ui/form/frm_main.h"

namespace keldara {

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

}  // namespace keldara
