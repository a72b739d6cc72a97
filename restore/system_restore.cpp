#include "restore/system_restore.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "backup/file_operations.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/fs/host.h"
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
};

// User.dat comes before System.dat here, the other way round from the backup.
constexpr std::array<RestoreEntry, 10> kRestoreOrder = {{
    {false, "C:\\Msdos.sys", "Msdos.bak"},
    {false, "C:\\Command.com", "Command.bak"},
    {false, "C:\\Io.sys", "io.bak"},
    {false, "C:\\autoexec.bat", "autoexec.bak"},
    {false, "C:\\Config.sys", "config.bak"},
    {true, "\\user.dat", "user.bak"},
    {true, "\\system.dat", "system.bak"},
    {true, "\\Protocol.ini", "protocol.bak"},
    {true, "\\system.ini", "SystemIni.bak"},
    {true, "\\Win.ini", "Win.bak"},
}};

// Whether the set holds a saved copy to restore. Unlike FileExists this counts hidden and
// system files: the backup keeps the attributes of what it copies, so the saved copies of
// Msdos.sys and Io.sys are hidden system files on every machine, and skipping them would leave
// the two files that start the machine unrestored while the run reports success.
bool saved_copy_present(const Host& host, std::string_view path) {
  auto attributes = host.attributes(path);
  return attributes.ok() && (attributes.value() & attribute::kDirectory) == 0;
}

// Puts one saved copy back over its target, keeping the target's attributes. Throws the Error
// of the step that failed.
void restore_entry(Context& ctx, std::string_view saved_name, const std::string& target) {
  const std::string saved = ctx.form.txtRestore.text() + "\\SysFiles\\" + std::string(saved_name);
  if (!saved_copy_present(ctx.host, saved)) return;

  const std::uint32_t kept = ctx.host.attributes(target).value();
  try {
    // A read-only, hidden or system target could not be replaced otherwise.
    ctx.host.set_attributes(target, attribute::kNormal).throw_if_error();
    CopyItem(ctx, saved, target);
    ctx.host.set_attributes(target, kept).throw_if_error();
  } catch (...) {
    // Give the target its attributes back before the box: a Retry reads them anew, and would
    // otherwise take the cleared ones as the file's own, leaving Msdos.sys an ordinary file.
    (void)ctx.host.set_attributes(target, kept);
    throw;
  }
}

Answer ask_after_failure(Context& ctx, const std::string& target, const Error& error) {
  MessageBox box;
  box.text = "Unable to restore " + target + ". Error number is " + std::to_string(error.number()) +
             " Error description is " + error.description() + ".";
  box.title = "Error";
  box.icon = Icon::kError;
  box.buttons = Buttons::kAbortRetryIgnore;
  box.default_button = 1;  // Retry
  return ctx.dialogs.message_box(box);
}

}  // namespace

void RestoreSystemFiles(Context& ctx) {
  const std::string windows = GetWindowsFolder(ctx);
  std::size_t row = 0;
  while (row < kRestoreOrder.size()) {
    const RestoreEntry& entry = kRestoreOrder[row];
    const std::string target =
        entry.in_windows_folder ? windows + std::string(entry.target) : std::string(entry.target);
    Answer answer;
    try {
      restore_entry(ctx, entry.saved_name, target);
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
        ++row;
        break;
      default:
        return;  // Abort; the Restore command goes on with the files and folders
    }
  }
}

}  // namespace keldara
