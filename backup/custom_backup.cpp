#include "backup/custom_backup.h"

#include <new>
#include <optional>
#include <string>

#include "backup/copy_names.h"
#include "backup/file_operations.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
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

MessageBox failure_box(const std::string& text, const Error& error) {
  // The folder pass says "file" as well.
  return error_box("An error occured while backing up the file " + text + ". Error number is " +
                   std::to_string(error.number()) + " error-description is" + error.description());
}

MessageBox no_name_box(const std::string& text) {
  return warning_box(
      text +
      " is not backed up: the path does not end in a file or folder name. To back up a whole drive, add the "
      "folders it holds.");
}

// The index file would not give the path back as it stands, so the restore could not find
// where the copy belongs.
MessageBox unrecordable_box(const std::string& text) {
  return warning_box(
      text +
      " is not backed up: the backup set's index cannot record this path, as it is longer than "
      "259 characters, holds a line break or begins or ends with a blank.");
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
    const auto plans = PlanCopies(list);
    for (int i = 0; i < list.list_count(); ++i) {
      // The list follows the pass visibly; the last entry stays current afterwards.
      list.set_list_index(i);
      text = list.text();
      const auto& plan = plans[static_cast<std::size_t>(i)];
      if (!plan) continue;
      switch (plan->kind) {
        case CopyPlan::Kind::kNoName:
          ctx.dialogs.message_box(no_name_box(text));
          continue;
        case CopyPlan::Kind::kUnrecordable:
          ctx.dialogs.message_box(unrecordable_box(text));
          continue;
        case CopyPlan::Kind::kFailed:
          throw *plan->failure;
        case CopyPlan::Kind::kCopy:
          break;
      }
      CopyItem(ctx, plan->origin, folder + plan->name);
      ctx.ini.SetKeyString(index, pass.section, plan->name, plan->origin);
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
