/*
 * Decides what of a set that is reused may stay, and removes what may not. ReadSavedCopyEvidence
 * takes the moments written into the set's in-line record and its incomplete marker, each paired
 * with that file's own stamp. OldEntries lists the set's own folder and its SysFiles, CustomFiles
 * and CustomFolders folders, and keeps every name the form's checked system files and copy plans
 * would make there. RemoveOldEntries deletes the rest.
 */
#include "backup/set_reuse.h"

#include <algorithm>
#include <array>

#include "backup/backup_sets.h"
#include "backup/copy_names.h"
#include "backup/system_files.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// The names a pass's folder holds in the new set.
std::vector<std::string> list_names(const CheckList& list) {
  std::vector<std::string> names;
  for (const auto& plan : PlanCopies(list)) {
    // Null plans and plans of another kind add no name, so any copy of theirs left in the set
    // counts as old.
    if (plan && plan->kind == CopyPlan::Kind::kCopy) names.push_back(plan->name);
  }
  return names;
}

std::vector<std::string> system_file_names(Context& ctx) {
  std::vector<std::string> names;
  for (const SystemFile& file : kSystemFiles) {
    // Only a box whose value is 1 keeps its file; any other value lets the old copy go.
    if ((ctx.form.*file.check_box).value() == 1) names.emplace_back(file.backup_name);
  }
  return names;
}

// Adds the entries of `folder` whose names (compared exactly: a copy of another case is not the
// one the new set makes) are not among `keep`.
void add_others(Context& ctx, const std::string& folder, const std::vector<std::string>& keep,
                std::vector<std::string>& out) {
  auto listing = ctx.host.list_folder(folder, ListFilter::kNamesAndKinds);
  // When the folder cannot be listed, it adds nothing.
  if (!listing.ok()) return;
  for (const DirEntry& entry : listing.value()) {
    // The name is appended as it is, so `folder` must already end in a backslash.
    if (std::find(keep.begin(), keep.end(), entry.name) == keep.end()) out.push_back(folder + entry.name);
  }
}

}  // namespace

SavedCopyEvidence ReadSavedCopyEvidence(Context& ctx, std::string_view folder_text) {
  const std::string folder = WithClosingBackslash(folder_text);
  SavedCopyEvidence evidence;
  const std::string record = folder + std::string(kInLineRecord);
  if (auto text = ctx.host.read_file(record); text.ok()) {
    evidence.in_line_before = InLineMomentOf(text.value());
    // The record's moment stands only with its change time; if either cannot be read, it is reset
    // and the complete set vouches for nothing.
    if (auto stamp = ctx.host.stamp(record); stamp.ok() && evidence.in_line_before) {
      evidence.completed = stamp.value().changed_ns;
    } else {
      evidence.in_line_before.reset();
    }
  }
  const std::string marker = folder + std::string(kIncompleteMarker);
  if (auto text = ctx.host.read_file(marker); text.ok()) {
    auto stamp = ctx.host.stamp(marker);
    const auto moment = InLineMomentOf(text.value());
    // Copies changed after the marker was written are this run's, whatever the set's clock.
    if (stamp.ok() && moment)
      evidence.unfinished = SavedCopyEvidence::Unfinished{stamp.value().modified_ns, *moment};
  }
  return evidence;
}

std::vector<std::string> OldEntries(Context& ctx, std::string_view folder_text) {
  const std::string folder = WithClosingBackslash(folder_text);
  std::vector<std::string> old;
  // kSetRecord is not among these names, so the old record is removed with the rest.
  add_others(ctx, folder,
             {"SysFiles", "CustomFiles", "CustomFolders", std::string(kIncompleteMarker),
              std::string(kInLineRecord)},
             old);
  add_others(ctx, folder + "SysFiles\\", system_file_names(ctx), old);
  add_others(ctx, folder + "CustomFiles\\", list_names(ctx.form.lstFiles), old);
  add_others(ctx, folder + "CustomFolders\\", list_names(ctx.form.lstFolders), old);
  return old;
}

void RemoveOldEntries(Context& ctx, std::string_view set) {
  for (const std::string& entry : OldEntries(ctx, set)) {
    // The kind is asked again here, because a folder needs delete_tree and a file delete_file.
    const bool folder = ctx.host.folder_exists(entry);
    const Status removed = folder ? ctx.host.delete_tree(entry) : ctx.host.delete_file(entry);
    // A failure does not stop the loop: each entry that stays gets its own warning box.
    if (removed.ok()) continue;
    ctx.dialogs.message_box(warning_box(
        "The old copy " + entry + " in the backup set " + std::string(set) + " could not be removed (error " +
        std::to_string(removed.error().number()) + ": " + removed.error().description() +
        "). The set is not complete; the next backup run tries again."));
  }
}

}  // namespace keldara
