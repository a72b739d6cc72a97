#include "backup/backup_room.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "backup/copy_names.h"
#include "backup/file_operations.h"
#include "backup/set_record.h"
#include "backup/system_files.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// The set's three folders, two index files and the marker, with room to spare.
constexpr std::uint64_t kSetOverhead = 256 * 1024;

// What the copies of a run add to the disk.
struct Needed {
  std::uint64_t total = 0;
  std::uint64_t largest_replaced = 0;  // a file replaced needs its room before its old copy goes
};

// The set a run reuses, if any, with its record, which spares the estimate a look at each copy
// it vouches for.
struct Reused {
  const ReusedSet* set;
  const SavedCopyRecord* record;
};

// Adds what copying `source` to `target` costs: all of it, or in a reused set what changed.
void add_copy(Context& ctx, const std::string& source, const Reused& reused, const std::string& target,
              Needed& needed) {
  auto size = reused.set != nullptr
                  ? ctx.host.size_to_bring_in_line(source, target, reused.set->evidence, reused.record)
                  : ctx.host.tree_size(source);
  if (!size.ok()) return;
  needed.total += std::max(size.value().bytes, size.value().allocated);
  needed.largest_replaced = std::max(needed.largest_replaced, size.value().largest_replaced);
}

// Adds the list entries the custom passes copy, under the names they get in `folder` of the set.
void add_list(Context& ctx, const CheckList& list, const Reused& reused, const std::string& folder,
              Needed& needed) {
  for (const auto& plan : PlanCopies(list)) {
    if (plan && plan->kind == CopyPlan::Kind::kCopy)
      add_copy(ctx, plan->origin, reused, folder + plan->name, needed);
  }
}

std::uint64_t freed_size(Context& ctx, const std::string& folder) {
  auto size = ctx.host.tree_size(folder);
  return size.ok() ? size.value().allocated : 0;
}

}  // namespace

std::uint64_t SpaceForNewSet(Context& ctx, const ReusedSet* reused_set) {
  Needed needed;
  const std::string windows = GetWindowsFolder(ctx);
  const std::string set = reused_set != nullptr ? WithClosingBackslash(reused_set->folder) : std::string();
  std::optional<RecordOfSet> record;
  if (reused_set != nullptr) {
    if (auto set_folder = ctx.host.resolve(reused_set->folder); set_folder.ok()) {
      record.emplace(set_folder.value().string(), reused_set->record);
    }
  }
  const Reused with{reused_set, record ? &*record : nullptr};
  for (const SystemFile& file : kSystemFiles) {
    if ((ctx.form.*file.check_box).value() != 1) continue;
    add_copy(ctx, file.in_windows_folder ? windows + std::string(file.source) : std::string(file.source),
             with, set + "SysFiles\\" + std::string(file.backup_name), needed);
  }
  add_list(ctx, ctx.form.lstFiles, with, set + "CustomFiles\\", needed);
  add_list(ctx, ctx.form.lstFolders, with, set + "CustomFolders\\", needed);
  return kSetOverhead + needed.total + needed.largest_replaced;
}

Room RoomForNewSet(Context& ctx, std::string_view destination_text, const RotationPlan& plan,
                   const ReusedSet* reused) {
  using Reuse = RotationPlan::Reuse;
  const std::string destination(destination_text);
  Room room;
  auto space = ctx.host.disk_space(destination);
  if (!space.ok()) {
    room.known = false;
    return room;
  }
  room.free = space.value().available;
  for (const std::string& leftover : plan.leftovers) room.free += freed_size(ctx, destination + leftover);
  if (plan.replace_incomplete && plan.reuse != Reuse::kFirst) {
    room.free += freed_size(ctx, destination + BackupSetName(1));
  }
  if (plan.retire && plan.reuse != Reuse::kRetired) {
    room.free += freed_size(ctx, destination + BackupSetName(*plan.retire));
  }
  if (reused != nullptr) {
    for (const std::string& old : OldEntries(ctx, reused->folder)) room.free += freed_size(ctx, old);
  }
  room.needed = SpaceForNewSet(ctx, reused);
  return room;
}

std::string HumanSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // In tenths of the unit, rounded, and written without the locale: a window toolkit may set
  // one whose decimal separator is a comma.
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const auto tenths =
      static_cast<std::uint64_t>(static_cast<double>(bytes) * 10 / static_cast<double>(scale) + 0.5);
  // 1023.96 KB rounds to 1024.0: say 1.0 MB instead.
  if (tenths >= 10240 && unit + 1 < std::size(kUnits)) return "1.0 " + std::string(kUnits[unit + 1]);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

MessageBox NoRoomBox(std::string_view destination, const Room& room) {
  return error_box(
      "There is not enough free space in " + std::string(destination) + " for a new backup set: it needs " +
      HumanSize(room.needed) + ", and " + HumanSize(room.free) +
      " are free, counting the set it would replace. Backups will not be made; no backup set was changed.");
}

}  // namespace keldara
