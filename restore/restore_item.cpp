#include "restore/restore_item.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/file_operations.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "ui/form/frm_main.h"

namespace keldara {
std::string RestoreSetFolder(const Context& ctx) {
  return ctx.restore_from != nullptr ? *ctx.restore_from : ctx.form.txtRestore.text();
}

RestoreAttributes::RestoreAttributes(Context& ctx) : ctx_(ctx) {
  record_ = SetRecord::Read(ctx_, RestoreSetFolder(ctx_));
  ctx_.set_record = record_ ? &*record_ : nullptr;
  ctx_.copy_observer = &losses_;
  ctx_.placed_links = &placed_links_;
}

RestoreAttributes::~RestoreAttributes() {
  ctx_.set_record = nullptr;
  ctx_.copy_observer = nullptr;
  ctx_.placed_links = nullptr;
}

void RestoreAttributes::Tell() {
  if (auto box = AttributesNotKeptBox(losses_, "the restored files",
                                      "The files themselves are restored; a restore as the administrator "
                                      "(root) sets these attributes too.")) {
    ctx_.dialogs.message_box(*box);
  }
}

namespace {

// Whether `content`, read from the saved file at `saved` below the set, is what the record
// says the backup run saved there.
bool matches_record(const SetRecord& record, std::string_view saved, const FileContent& content) {
  const RecordedEntry* entry = record.entry_of(saved);
  return entry != nullptr && !entry->folder && entry->checksum &&
         static_cast<std::uint64_t>(entry->size) == content.size && *entry->checksum == content.checksum;
}

// The box that asks whether a saved copy that does not match the record comes back all the
// same. No is the default: a damaged copy must never replace a file without the user's word.
bool restore_anyway(Context& ctx, std::string_view set, std::string_view saved, bool recorded) {
  const MessageBox box = question_box(
      "The saved copy " + shown_name(WithClosingBackslash(set) + std::string(saved)) +
          (recorded ? " no longer holds what the backup run saved: it has been changed or damaged since."
                    : " is not one the backup run saved: the backup set's record does not name it.") +
          "\n\nRestore it anyway? With No nothing is written for it; the restore goes on with the other "
          "items either way.",
      "Saved copy does not match", Answer::kNo);
  return ctx.dialogs.message_box(box) == Answer::kYes;
}

// Tells the files the record names below `item` that the restore did not meet: the set lost
// them. True when there were any.
bool tell_missing(Context& ctx, std::string_view set, std::string_view item, const SetRecord& record,
                  const std::set<std::string>& met) {
  const std::string below = SetRecord::KeyOf(item) + "\\";
  std::vector<std::string> missing;
  for (auto it = record.entries().lower_bound(below); it != record.entries().end(); ++it) {
    if (it->first.compare(0, below.size(), below) != 0) break;
    if (!it->second.folder && met.count(it->first) == 0) missing.push_back(it->second.path);
  }
  if (missing.empty()) return false;
  std::string text = "The backup set " + std::string(set) +
                     " has lost saved copies that its backup run made, so they "
                     "cannot be restored:\n";
  for (std::size_t i = 0; i < missing.size() && i < 12; ++i) text += "  " + shown_name(missing[i]) + "\n";
  if (missing.size() > 12) text += "  and " + std::to_string(missing.size() - 12) + " more\n";
  text += "The other items are restored.";
  ctx.dialogs.message_box(warning_box(std::move(text), "Saved copies missing"));
  return true;
}

}  // namespace

RestoreOutcome RestoreItem(Context& ctx, std::string_view set, std::string_view item, std::string_view target,
                           const RestoreOptions& options) {
  BusyCursor busy(ctx.dialogs);
  RestoreOptions with_record = options;
  std::set<std::string> met;
  bool declined = false;  // a copy that did not match was kept out
  const SetRecord* record = ctx.set_record;
  if (record != nullptr) {
    with_record.recorded_attributes = [record](std::string_view saved) {
      return record->attributes_of(saved);
    };
    // Only a record with checksums can tell a damaged copy; the first form's sets restore as
    // they always did.
    if (record->verifiable()) {
      with_record.accept_content = [&ctx, &met, &declined, record, set](std::string_view saved,
                                                                        const FileContent& content) {
        met.insert(SetRecord::KeyOf(saved));
        if (matches_record(*record, saved, content)) return true;
        const bool anyway = restore_anyway(ctx, set, saved, record->entry_of(saved) != nullptr);
        declined = declined || !anyway;
        return anyway;
      };
    }
  }
  if (with_record.observer == nullptr) with_record.observer = ctx.copy_observer;
  if (with_record.placed_links == nullptr) with_record.placed_links = ctx.placed_links;
  RestoreOutcome outcome = ctx.host.restore_copy(set, item, target, ctx.dialogs, with_record).value();
  // A saved file that is gone shows as a copy error when it is the item itself; one lost from
  // inside a saved folder would otherwise go unnoticed.
  if (record != nullptr && record->verifiable() && outcome.refusal == RestoreOutcome::Refusal::kNone) {
    const RecordedEntry* entry = record->entry_of(item);
    if (entry != nullptr && entry->folder && tell_missing(ctx, set, item, *record, met)) declined = true;
  }
  // The final message must not call the restore complete for what the user kept out.
  if (declined) NoteNotRestored(ctx, target);
  return outcome;
}

bool ShowRefusal(Context& ctx, std::string_view target_text, const RestoreOutcome& outcome) {
  const std::string target = shown_name(target_text);
  const std::string where = shown_name(outcome.where);
  std::string text;
  switch (outcome.refusal) {
    case RestoreOutcome::Refusal::kNone:
      return false;
    case RestoreOutcome::Refusal::kSavedCopyIsLink:
      // A backup copies what a link points to, so a link where a saved copy belongs was put
      // there afterwards; reading through it could bring any file of this machine to the target.
      text = target + " is not restored: its saved copy " + where +
             " is a symbolic link, which a backup never makes. Nothing was read through it.";
      break;
    case RestoreOutcome::Refusal::kLeavesDrive:
      text = target + " is not restored: the way to it leads out of drive " + outcome.drive +
             " through the symbolic link " + where +
             ". A restore writes only inside the drive that an entry names.";
      break;
    case RestoreOutcome::Refusal::kThroughPlacedLink:
      // The link came from the set a moment ago; writing through it would put this entry
      // wherever the set chose, a place the question did not name.
      text = target + " is not restored: the way to it passes through the symbolic link " + where +
             ", which this restore has just put back from the backup set. A restore never writes through "
             "a link it put in place itself.";
      break;
  }
  ctx.dialogs.message_box(warning_box(std::move(text)));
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
  counting.restore_from = ctx.restore_from;
  counting.placed_links = ctx.placed_links;
  const RestoreOutcome outcome = RestoreItem(counting, set, item, target, options);
  if (ShowRefusal(ctx, target, outcome) || counted.count() > 0) NoteNotRestored(ctx, target);
}

void NoteNotRestored(Context& ctx, std::string_view target) {
  if (ctx.not_restored == nullptr) return;
  // One entry is named once, however many of its parts stayed out.
  if (!ctx.not_restored->empty() && ctx.not_restored->back() == target) return;
  ctx.not_restored->emplace_back(target);
}

}  // namespace keldara
