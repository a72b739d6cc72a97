#include "backup/custom_backup.h"

#include <new>
#include <optional>
#include <string>

#include "backup/file_operations.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "settings/ini/ini.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

struct CustomPass {
  CheckList FrmMain::*list;
  std::string_view folder;   // the pass's folder in the set
  std::string_view section;  // the index file's section
};

constexpr CustomPass kFilesPass{&FrmMain::lstFiles, "CustomFiles", "Files"};
constexpr CustomPass kFoldersPass{&FrmMain::lstFolders, "CustomFolders", "Folders"};

// The copy of one entry: the name it is stored under (and its index key) and the path it is
// copied from (the key's value).
struct CopyOf {
  std::string name;
  std::string origin;
};

bool names_an_item(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

// An entry is stored under the last component of its path. A path with closing backslashes
// ("C:\Docs\") names the folder before them: it is stored as Docs and recorded without them, so
// that the restore, which takes the name from the recorded path, finds the copy again. A path
// left without a name of its own (a drive's root "D:\", a bare "notes.txt", "C:\Docs\..") would
// make the pass's whole folder the copy's target: nullopt.
std::optional<CopyOf> copy_of(std::string_view text) {
  std::string name = FilenameFromPath(text);
  if (names_an_item(name)) return CopyOf{std::move(name), std::string(text)};
  std::string_view origin = text;
  while (!origin.empty() && origin.back() == '\\') origin.remove_suffix(1);
  if (origin.size() == text.size()) return std::nullopt;
  name = FilenameFromPath(origin);
  if (!names_an_item(name)) return std::nullopt;
  return CopyOf{std::move(name), std::string(origin)};
}

MessageBox failure_box(const std::string& text, const Error& error) {
  MessageBox box;
  // The folder pass says "file" as well.
  box.text = "An error occured while backing up the file " + text + ". Error number is " +
             std::to_string(error.number()) + " error-description is" + error.description();
  box.title = "Error";
  box.icon = Icon::kError;
  box.buttons = Buttons::kOk;
  return box;
}

MessageBox no_name_box(const std::string& text) {
  MessageBox box;
  box.text =
      text +
      " is not backed up: the path does not end in a file or folder name. To back up a whole drive, add the "
      "folders it holds.";
  box.title = "Warning";
  box.icon = Icon::kWarning;
  box.buttons = Buttons::kOk;
  return box;
}

void backup_list(Context& ctx, std::string_view set, const CustomPass& pass) {
  CheckList& list = ctx.form.*pass.list;
  const std::string folder = std::string(set) + "\\" + std::string(pass.folder) + "\\";
  const std::string index = folder + "info.ini";

  // The index is written key by key, each write reaching the disk before the next copy starts,
  // and not held in a batch: a pass over large folders runs for minutes, and a run that is cut
  // off (a failure, the session ending, a crash) must leave every copy made so far findable by
  // the restore.
  std::string text;
  try {
    for (int i = 0; i < list.list_count(); ++i) {
      // The list follows the pass visibly; the last entry stays current afterwards.
      list.set_list_index(i);
      text = list.text();
      if (!list.selected(i)) continue;
      const auto copy = copy_of(text);
      if (!copy) {
        ctx.dialogs.message_box(no_name_box(text));
        continue;
      }
      CopyItem(ctx, copy->origin, folder + copy->name);
      ctx.ini.SetKeyString(index, pass.section, copy->name, copy->origin);
    }
    ctx.ini.SetKeyString(index, pass.section, "Count", signed_number_text(list.list_count() - 1));
  } catch (const Error& error) {
    ctx.dialogs.message_box(failure_box(text, error));
  } catch (const std::bad_alloc&) {
    ctx.dialogs.message_box(failure_box(text, Error::out_of_memory()));
  }
}

}  // namespace

void BackupCustomFiles(Context& ctx, std::string_view set) {
  backup_list(ctx, set, kFilesPass);
}

void BackupCustomFolders(Context& ctx, std::string_view set) {
  backup_list(ctx, set, kFoldersPass);
}

}  // namespace keldara
