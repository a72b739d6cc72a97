#include "restore/system_restore.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "backup/file_operations.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "restore/restore_item.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// One system file as the restore puts it back. Paths are written in the letter case the
// program has always shown in its messages; names match without case, so they are the same
// files the backup saved.
struct RestoreEntry {
  bool in_windows_folder;       // target is W + target, else target as it stands
  std::string_view target;      // "C:\Msdos.sys", or "\user.dat" after W
  std::string_view saved_name;  // the saved copy's name in SysFiles
  // The attributes the file has on every Windows 9x machine, which it gets back when it is
  // missing: the two files that start the machine and the two registry hives are hidden,
  // system and read-only. A file that is there keeps its own.
  std::uint32_t own_attributes;
};

constexpr std::uint32_t kHiddenSystemReadOnly =
    attribute::kHidden | attribute::kSystem | attribute::kReadOnly;

// User.dat comes before System.dat here, the other way round from the backup.
constexpr std::array<RestoreEntry, 10> kRestoreOrder = {{
    {false, "C:\\Msdos.sys", "Msdos.bak", kHiddenSystemReadOnly},
    {false, "C:\\Command.com", "Command.bak", attribute::kArchive},
    {false, "C:\\Io.sys", "io.bak", kHiddenSystemReadOnly},
    {false, "C:\\autoexec.bat", "autoexec.bak", attribute::kArchive},
    {false, "C:\\Config.sys", "config.bak", attribute::kArchive},
    {true, "\\user.dat", "user.bak", kHiddenSystemReadOnly},
    {true, "\\system.dat", "system.bak", kHiddenSystemReadOnly},
    {true, "\\Protocol.ini", "protocol.bak", attribute::kArchive},
    {true, "\\system.ini", "SystemIni.bak", attribute::kArchive},
    {true, "\\Win.ini", "Win.bak", attribute::kArchive},
}};

// Whether the set holds a saved copy to restore. Unlike FileExists this counts hidden and
// system files: the backup keeps the attributes of what it copies, so the saved copies of
// Msdos.sys and Io.sys are hidden system files on every machine, and skipping them would leave
// the two files that start the machine unrestored while the run reports success.
bool saved_copy_present(const Host& host, std::string_view path) {
  auto attributes = host.attributes(path);
  return attributes.ok() && (attributes.value() & attribute::kDirectory) == 0;
}

// Puts one saved copy back over its target. The target keeps the attributes it had, and a
// missing one (the very case a backup of the system files is for) is made with those it
// should have. The copy takes the attributes over itself, onto the finished file before it
// replaces the old one, so no failure leaves Msdos.sys an ordinary file and no attribute is
// ever set through a link that leads off the drive. Throws the Error of a call that failed.
void restore_entry(Context& ctx, const RestoreEntry& entry, const std::string& target) {
  const std::string set = RestoreSetFolder(ctx);
  const std::string item = "SysFiles\\" + std::string(entry.saved_name);
  if (!saved_copy_present(ctx.host, set + "\\" + item)) return;
  RestoreOptions options;
  options.attributes = RestoreOptions::Attributes::kTarget;
  options.attributes_when_new = entry.own_attributes;
  RestoreAndTell(ctx, set, item, target, options);
}

Answer ask_after_failure(Context& ctx, const std::string& target, const Error& error) {
  return ctx.dialogs.message_box(abort_retry_ignore_box(
      "Unable to restore " + target + ". Error number is " + std::to_string(error.number()) +
          " Error description is " + error.description() + ".",
      Answer::kRetry));
}

}  // namespace

std::vector<SystemFileToRestore> SystemFileTargets(Context& ctx) {
  const std::string windows = GetWindowsFolder(ctx);
  std::vector<SystemFileToRestore> files;
  for (const RestoreEntry& entry : kRestoreOrder) {
    files.push_back(
        {entry.in_windows_folder ? windows + std::string(entry.target) : std::string(entry.target),
         "SysFiles\\" + std::string(entry.saved_name)});
  }
  return files;
}

std::vector<SystemFileToRestore> SystemFilesToRestore(Context& ctx, std::string_view set) {
  std::vector<SystemFileToRestore> files = SystemFileTargets(ctx);
  std::erase_if(files, [&](const SystemFileToRestore& file) {
    return !saved_copy_present(ctx.host, std::string(set) + "\\" + file.saved);
  });
  return files;
}

void RestoreSystemFiles(Context& ctx) {
  const std::string windows = GetWindowsFolder(ctx);
  std::size_t row = 0;
  while (row < kRestoreOrder.size()) {
    const RestoreEntry& entry = kRestoreOrder[row];
    const std::string target =
        entry.in_windows_folder ? windows + std::string(entry.target) : std::string(entry.target);
    Answer answer;
    try {
      restore_entry(ctx, entry, target);
      ++row;
      continue;
    } catch (const Error& error) {
      answer = ask_after_failure(ctx, target, error);
    } catch (const std::bad_alloc&) {
      answer = ask_after_failure(ctx, target, Error::out_of_memory("RestoreSystemFiles"));
    }
    switch (answer) {
      case Answer::kRetry:
        break;  // the same row again, from its first step
      case Answer::kIgnore:
        NoteNotRestored(ctx, target);
        ++row;
        break;
      default:
        // Abort; the Restore command goes on with the files and folders. This entry and the
        // ones after it that the set holds stay as they are.
        NoteNotRestored(ctx, target);
        for (++row; row < kRestoreOrder.size(); ++row) {
          const RestoreEntry& rest = kRestoreOrder[row];
          if (!saved_copy_present(ctx.host,
                                  RestoreSetFolder(ctx) + "\\SysFiles\\" + std::string(rest.saved_name)))
            continue;
          NoteNotRestored(
              ctx, rest.in_windows_folder ? windows + std::string(rest.target) : std::string(rest.target));
        }
        return;
    }
  }
}

}  // namespace keldara
