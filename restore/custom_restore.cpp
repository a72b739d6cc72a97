#include "restore/custom_restore.h"

#include <cctype>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backup/file_operations.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "restore/brought_back.h"
#include "restore/restore_item.h"
#include "restore/saved_items.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

struct RestorePass {
  CheckList FrmMain::*list;
  std::string_view folder;         // the saved copies' folder in the set
  SavedKind kind;                  // what it holds
  std::string_view message_start;  // of the failure box
  const char* procedure;           // source of the errors this pass raises itself
};

constexpr RestorePass kFilesPass{&FrmMain::lstRestoreFiles, "CustomFiles", SavedKind::kFiles,
                                 "An error occured while restoring up the file ", "RestoreCustomFiles"};
constexpr RestorePass kFoldersPass{&FrmMain::lstRestoreFolders, "CustomFolders", SavedKind::kFolders,
                                   "An error occured while restoring up the folder ", "RestoreCustomFolders"};

// "X:\..." or "\...": a path that names one place whatever the program's current folder is.
bool is_full_path(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (!path.empty() && separator(path[0])) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         separator(path[2]);
}

// A path in one form for every way of naming it: resolved on the host, then mapped back
// through the drive that holds it, so "Z:\...\drive_c\Backup" and "c:\backup" both read
// "C:\Backup". Without a drive that holds it, the host path itself serves. nullopt when the
// path does not resolve at all (an unmapped drive), which the copy then reports on its own.
std::optional<std::string> place_of(const Host& host, std::string_view path) {
  auto resolved = host.resolve(path);
  if (!resolved.ok()) return std::nullopt;
  const std::filesystem::path host_path = resolved.value().lexically_normal();
  auto mapped = host.windows_path(host_path);
  std::string place = mapped.ok() ? mapped.value() : host_path.string();
  while (place.size() > 1 && (place.back() == '\\' || place.back() == '/')) place.pop_back();
  return place;
}

// True when one of the two places is the other or lies inside it.
bool overlap(std::string_view a, std::string_view b) {
  const auto inside = [](std::string_view inner, std::string_view outer) {
    if (inner.size() < outer.size() || inner.substr(0, outer.size()) != outer) return false;
    if (inner.size() == outer.size()) return true;
    const char next = inner[outer.size()];
    const char last = outer.empty() ? '\0' : outer.back();
    return next == '\\' || next == '/' || last == '\\' || last == '/';
  };
  return inside(a, b) || inside(b, a);
}

// Refuses an entry whose copy would not go back to a place of its own. The index files are
// the user's to edit, and a set may be damaged, so an entry may name no file ("C:\", a bare
// name), depend on the current folder (a relative path), or lie inside the very set it is
// restored from; copying such an entry would copy the whole saved-copies folder, land in an
// unforeseen folder, or overwrite the backup with itself.
void check_target(Context& ctx, const RestorePass& pass, const std::string& set, const std::string& target) {
  const std::string name = FilenameFromPath(target);
  if (name.empty() || name == "." || name == ".." || !is_full_path(target)) {
    throw Error::bad_file_name(pass.procedure);
  }
  const auto set_place = place_of(ctx.host, set + "\\");
  if (!set_place) return;
  // The restore puts the saved item at exactly the target, a folder merged into the folder there.
  const auto landing_place = place_of(ctx.host, target);
  if (landing_place && overlap(*landing_place, *set_place)) throw Error::path_file_access(pass.procedure);
}

// The entries an undo set lists only for the files it takes away (brought_back.h): they have
// no saved copy, and there is nothing to copy for them.
std::unordered_set<std::string> entries_only_listed(Context& ctx, const std::string& set, SavedKind kind) {
  std::unordered_set<std::string> entries;
  const auto wanted =
      kind == SavedKind::kFiles ? BroughtBackFile::Kind::kFile : BroughtBackFile::Kind::kBelowFolder;
  for (const BroughtBackFile& file : ReadBroughtBack(ctx, set, ctx.form.txtRestore.text())) {
    if (file.kind == wanted) entries.insert(file.entry());
  }
  return entries;
}

void restore_checked(Context& ctx, const RestorePass& pass) {
  std::string target;  // the entry in progress, "" before the first checked one
  int reached = -1;    // the index of the entry in progress
  std::optional<Error> failure;
  try {
    const std::string set = RestoreSetFolder(ctx);
    const std::string folder(pass.folder);
    // An item is saved under the last name of its origin unless two checked items share that
    // name or the index cannot hold it; the index then names the copy. Sets made before that
    // record every item under that last name, and restore as they always did.
    const auto saved_as = saved_names_by_origin(ctx, set + "\\" + folder, pass.kind);
    const auto only_listed = entries_only_listed(ctx, set, pass.kind);
    CheckList& list = ctx.form.*pass.list;
    for (int index = 0; index < list.list_count(); ++index) {
      list.set_list_index(index);
      reached = index;
      if (!list.selected(index)) continue;
      // An entry listed for a saved item that its index file does not name has no place to go
      // back to; its copy would take the whole saved-copies folder as its source.
      if (list.item(index).empty()) continue;
      target = list.item(index);
      check_target(ctx, pass, set, target);
      const auto saved = saved_as.find(target);
      if (saved == saved_as.end() && only_listed.count(target) != 0) continue;
      const std::string name = saved != saved_as.end() ? saved->second : FilenameFromPath(target);
      // A refused entry is told and skipped; the others are still the user's to have back.
      RestoreAndTell(ctx, set, folder + "\\" + name, target);
    }
  } catch (const Error& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = Error::out_of_memory(pass.procedure);
  }
  if (!failure) return;

  // The failure ends the pass: the entry in progress and every checked one after it stay out.
  if (!target.empty()) NoteNotRestored(ctx, target);
  if (ctx.not_restored != nullptr) {
    const CheckList& list = ctx.form.*pass.list;
    for (int index = reached + 1; index < list.list_count(); ++index) {
      if (list.selected(index) && !list.item(index).empty()) NoteNotRestored(ctx, list.item(index));
    }
  }

  ctx.dialogs.message_box(error_box(std::string(pass.message_start) + target + ". Error number is " +
                                    std::to_string(failure->number()) + " error-description is" +
                                    failure->description()));
}

}  // namespace

std::vector<CustomItemToRestore> CustomItemsToRestore(Context& ctx, std::string_view set, SavedKind kind) {
  const RestorePass& pass = kind == SavedKind::kFiles ? kFilesPass : kFoldersPass;
  const std::string set_text(set);
  const std::string folder(pass.folder);
  const auto saved_as = saved_names_by_origin(ctx, set_text + "\\" + folder, pass.kind);
  std::vector<CustomItemToRestore> items;
  const CheckList& list = ctx.form.*pass.list;
  for (int index = 0; index < list.list_count(); ++index) {
    if (!list.selected(index) || list.item(index).empty()) continue;
    const std::string& target = list.item(index);
    try {
      check_target(ctx, pass, set_text, target);
      const auto saved = saved_as.find(target);
      const std::string name = saved != saved_as.end() ? saved->second : FilenameFromPath(target);
      items.push_back({target, folder + "\\" + name});
    } catch (const Error&) {
      // The restore refuses it with its own message and writes nothing for it.
    }
  }
  return items;
}

void RestoreCustomFiles(Context& ctx) {
  restore_checked(ctx, kFilesPass);
}

void RestoreCustomFolders(Context& ctx) {
  restore_checked(ctx, kFoldersPass);
}

}  // namespace keldara
