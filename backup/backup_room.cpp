#include "backup/backup_room.h"

#include <algorithm>
#include <iterator>

#include "backup/file_operations.h"
#include "backup/system_files.h"
#include "platform/fs/host.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// The set's three folders, two index files and the marker, with room to spare.
constexpr std::uint64_t kSetOverhead = 256 * 1024;

std::uint64_t copy_size(Context& ctx, std::string_view source) {
  auto size = ctx.host.tree_size(source);
  if (!size.ok()) return 0;
  return std::max(size.value().bytes, size.value().allocated);
}

// The list entries the custom passes copy: checked, and naming a file or folder of their own
// (closing backslashes aside). A drive's root is never copied, so its size does not count.
std::uint64_t list_size(Context& ctx, const CheckList& list) {
  std::uint64_t total = 0;
  for (int i = 0; i < list.list_count(); ++i) {
    if (!list.selected(i)) continue;
    std::string_view path = list.item(i);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    const std::size_t backslash = path.rfind('\\');
    if (backslash == std::string_view::npos) continue;
    const std::string_view name = path.substr(backslash + 1);
    if (name.empty() || name == "." || name == "..") continue;
    total += copy_size(ctx, path);
  }
  return total;
}

std::uint64_t freed_size(Context& ctx, const std::string& folder) {
  auto size = ctx.host.tree_size(folder);
  return size.ok() ? size.value().allocated : 0;
}

}  // namespace

std::uint64_t SpaceForNewSet(Context& ctx) {
  std::uint64_t total = kSetOverhead;
  const std::string windows = GetWindowsFolder(ctx);
  for (const SystemFile& file : kSystemFiles) {
    if ((ctx.form.*file.check_box).value() != 1) continue;
    total += copy_size(
        ctx, file.in_windows_folder ? windows + std::string(file.source) : std::string(file.source));
  }
  total += list_size(ctx, ctx.form.lstFiles);
  total += list_size(ctx, ctx.form.lstFolders);
  return total;
}

Room RoomForNewSet(Context& ctx, std::string_view destination_text, const RotationPlan& plan) {
  const std::string destination(destination_text);
  Room room;
  auto space = ctx.host.disk_space(destination);
  if (!space.ok()) {
    room.known = false;
    return room;
  }
  room.free = space.value().available;
  for (const std::string& leftover : plan.leftovers) room.free += freed_size(ctx, destination + leftover);
  if (plan.replace_incomplete) room.free += freed_size(ctx, destination + BackupSetName(1));
  if (plan.retire) room.free += freed_size(ctx, destination + BackupSetName(*plan.retire));
  room.needed = SpaceForNewSet(ctx);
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
  MessageBox box;
  box.text =
      "There is not enough free space in " + std::string(destination) + " for a new backup set: it needs " +
      HumanSize(room.needed) + ", and " + HumanSize(room.free) +
      " are free, counting the set it would replace. Backups will not be made; no backup set was changed.";
  box.title = "Error";
  box.icon = Icon::kError;
  box.buttons = Buttons::kOk;
  return box;
}

}  // namespace keldara
