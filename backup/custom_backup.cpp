#include "backup/custom_backup.h"

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/copy_names.h"
#include "backup/file_operations.h"
#include "backup/set_record.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/copy/content_checksum.h"
#include "platform/copy/tree_read.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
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

// The files of a carried-over copy, their content read, for the set's record.
class CarriedFiles final : public TreeReading {
 public:
  std::vector<std::pair<std::string, FileContent>> files;
  bool entry(std::string_view, Kind kind) override { return kind == Kind::kFolder || kind == Kind::kFile; }
  void content(std::string_view path, const FileContent& content, int error) override {
    if (error == 0) files.emplace_back(std::string(path), content);
  }
  void unlisted(std::string_view, int) override {}
  bool progress(std::uint64_t) override { return true; }
};

// Records the copy at `saved` (a Windows path; `below_set` the same below the set) in the
// run's record, as it stands.
void record_carried(Context& ctx, const std::string& saved, const std::string& below_set) {
  auto* recorder = dynamic_cast<SetRecorder*>(ctx.copy_observer);
  if (recorder == nullptr) return;
  const auto add = [&](const std::string& where, const std::string& path, const FileContent& content) {
    auto attributes = ctx.host.attributes(where);
    auto stamp = ctx.host.stamp(where);
    if (attributes.ok() && stamp.ok())
      recorder->add_file(path, attributes.value(), stamp.value().modified_ns, content);
  };
  if (!ctx.host.folder_exists(saved)) {
    auto read = ctx.host.read_file(saved);
    if (read.ok()) add(saved, below_set, FileContent{read.value().size(), ChecksumOf(read.value())});
    return;
  }
  CarriedFiles reading;
  if (!ctx.host.read_tree(saved, reading).ok()) return;
  for (const auto& [path, content] : reading.files)
    add(saved + "\\" + path, below_set + "\\" + path, content);
}

// A checked item that is not there now (an unplugged drive, a folder renamed away) while the
// run brings an old set in line: that set's copy of it may be the last one anywhere (with a
// keep count of 1 it is the only one), so it stays as it is, in the record too, instead of
// being brought in line with nothing. True when the copy was kept.
bool carry_over(Context& ctx, std::string_view set, const CustomPass& pass, const std::string& origin,
                const std::string& name) {
  if (ctx.bring_in_line == nullptr) return false;
  const auto there = ctx.host.attributes(origin);
  if (there.ok()) return false;
  const int number = there.error().number();
  if (number != error_number::kFileNotFound && number != error_number::kPathNotFound &&
      number != error_number::kDiskNotReady) {
    return false;
  }
  const std::string below_set = std::string(pass.folder) + "\\" + name;
  const std::string saved = std::string(set) + "\\" + below_set;
  if (!ctx.host.attributes(saved).ok()) return false;
  record_carried(ctx, saved, below_set);
  const auto& made = ctx.bring_in_line->completed;
  // Told, but no failure: the set holds the item as its last run found it.
  ctx.dialogs.message_box(information_box(
      shown_name(origin) + " is not there now (error " + std::to_string(number) + ": " +
          there.error().description() + "). The backup set keeps the copy of it that an earlier run saved" +
          (made ? " (" + local_date_time_text(*made) + ")" : std::string()) +
          ", so that it is not lost; the next run that finds it saves it anew.",
      "Backup"));
  return true;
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
      if (!carry_over(ctx, set, pass, plan->origin, plan->name))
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
