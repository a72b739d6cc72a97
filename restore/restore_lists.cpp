#include "restore/restore_lists.h"

#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/set_verify.h"
#include "platform/base/text.h"
#include "platform/fs/host.h"
#include "restore/brought_back.h"
#include "restore/saved_items.h"
#include "settings/ini/ini.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// Adds each saved item's origin path, as its index file records it, to `list`. A name without
// a key adds an empty entry, so that a damaged set still shows how many items it holds.
void add_origins(Ini& ini, const std::string& index_file, std::string_view section,
                 const std::vector<std::string>& names, CheckList& list) {
  std::vector<std::string> origins;
  origins.reserve(names.size());
  for (const std::string& name : names) origins.push_back(ini.GetKeyStr(index_file, section, name));
  // In one merge: a set of ten thousand files lists as the user types.
  list.add_items(std::move(origins));
}

// Adds the entries an undo set lists for the files it takes away (brought_back.h) that `list`
// does not show yet: the user sees, and may uncheck, every entry the restore would change.
void add_listed_entries(const std::vector<BroughtBackFile>& files, BroughtBackFile::Kind kind,
                        CheckList& list) {
  std::set<std::string> shown;
  for (int i = 0; i < list.list_count(); ++i) shown.insert(list.item(i));
  std::vector<std::string> entries;
  for (const BroughtBackFile& file : files) {
    if (file.kind == kind && shown.insert(file.entry()).second) entries.push_back(file.entry());
  }
  if (!entries.empty()) list.add_items(std::move(entries));
}

}  // namespace

void FillRestoreLists(Context& ctx) {
  // S is used exactly as typed: every partial path while typing is tried as a set of its own.
  const std::string set = ctx.form.txtRestore.text();

  // One look at each index file for the whole fill, however many names it is asked for: the
  // fill runs on every keystroke in the box.
  Ini::Batch lookups(ctx.ini);
  // Each step goes on after a failure of the one before, and nothing is reported: the lists
  // simply show what could be read.
  try {
    const std::string folder = set + "\\CustomFiles";
    add_origins(ctx.ini, folder + "\\info.ini", "Files", saved_names(ctx.host, folder, SavedKind::kFiles),
                ctx.form.lstRestoreFiles);
  } catch (const std::exception&) {
  }
  try {
    const std::string folder = set + "\\CustomFolders\\";
    add_origins(ctx.ini, folder + "info.ini", "Folders", saved_names(ctx.host, folder, SavedKind::kFolders),
                ctx.form.lstRestoreFolders);
  } catch (const std::exception&) {
  }
  try {
    const std::vector<BroughtBackFile> listed = ReadBroughtBack(ctx, set);
    add_listed_entries(listed, BroughtBackFile::Kind::kFile, ctx.form.lstRestoreFiles);
    add_listed_entries(listed, BroughtBackFile::Kind::kBelowFolder, ctx.form.lstRestoreFolders);
  } catch (const std::exception&) {
  }
}

void ShowSetCompleteness(Context& ctx) {
  std::string note;
  try {
    note = SetStateLine(ReadSetState(ctx, ctx.form.txtRestore.text()));
  } catch (const std::exception&) {
    // A path that cannot be looked at shows no note, as it lists nothing either.
  }
  ctx.form.LabelSetNote.set_caption(std::move(note));
}

void ShowLastCompleteSet(Context& ctx) {
  std::string line;
  try {
    const std::string& destination = ctx.form.txtDestination.text();
    if (!destination.empty())
      line = LastCompleteSetLine(FindLastCompleteSet(ctx, WithClosingBackslash(destination)));
  } catch (const std::exception&) {
    // A destination that cannot be looked at says nothing, as the run would say why.
  }
  ctx.form.LabelLastBackup.set_caption(std::move(line));
}

void ConnectRestoreLists(Context& ctx) {
  ctx.form.txtRestore.changed.connect([&ctx] {
    FillRestoreLists(ctx);
    ShowSetCompleteness(ctx);
  });
  ctx.form.txtDestination.changed.connect([&ctx] { ShowLastCompleteSet(ctx); });
  // The destination the form starts with says so too, as loading the settings may keep it.
  ShowLastCompleteSet(ctx);
}

}  // namespace keldara
