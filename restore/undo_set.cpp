#include "restore/undo_set.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_room.h"
#include "backup/backup_sets.h"
#include "backup/copy_names.h"
#include "backup/set_record.h"
#include "platform/base/text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"
#include "restore/brought_back.h"
#include "restore/restore_item.h"
#include "ui/form/controls.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr std::string_view kUndoPrefix = "Before restore ";
// The undo set's folders, index files, marker and record.
constexpr std::uint64_t kUndoOverhead = 64 * 1024;
constexpr std::uint64_t kBlock = 4096;
// What the incomplete marker of an undo set says to someone who finds it.
constexpr std::string_view kUndoMarkerText =
    "Keldara has not finished the restore this undo set belongs to: the restore was stopped.\r\n"
    "The set holds the files that restore replaced; restoring it puts them back.\r\n";

std::uint64_t in_blocks(std::int64_t size) {
  const auto bytes = static_cast<std::uint64_t>(size < 0 ? 0 : size);
  return (bytes + kBlock - 1) / kBlock * kBlock;
}

// Every file there that the restore writes over or removes; a file an undo leaves is not its.
bool kept(const PlannedFile& file) {
  return file.current.has_value() && file.change != FileChange::kLeftInPlace;
}

// What the restore brings back, for the undo set's list (brought_back.h).
std::vector<BroughtBackFile> brought_back_by(const RestorePlan& plan) {
  std::vector<BroughtBackFile> files;
  for (const PlannedEntry& entry : plan.entries) {
    for (const PlannedFile& file : entry.files) {
      if (file.change != FileChange::kBroughtBack) continue;
      BroughtBackFile listed;
      listed.kind = entry.kind == PlannedEntry::Kind::kSystemFile ? BroughtBackFile::Kind::kSystemFile
                    : entry.kind == PlannedEntry::Kind::kFile     ? BroughtBackFile::Kind::kFile
                                                                  : BroughtBackFile::Kind::kBelowFolder;
      listed.target = file.target;
      listed.entry_length = listed.kind == BroughtBackFile::Kind::kBelowFolder ? entry.target.size() : 0;
      listed.size = file.saved_size;
      listed.modified_ns = file.saved_modified_ns;
      listed.checksum = file.saved_checksum;
      files.push_back(std::move(listed));
    }
  }
  return files;
}

// A failure of the keeping, as the question names it.
struct Failure {
  std::string text;
};

// Where each kept file of the plan goes in the undo set, below it.
struct KeptFile {
  std::string from;  // the file there now
  std::string to;    // below the undo set
};

// The undo set's place for every file to keep, and its index files' texts.
struct UndoLayout {
  std::vector<KeptFile> files;
  std::string files_index;    // "" when no file entry keeps anything
  std::string folders_index;  // "" when no folder entry keeps anything
};

// The index text of `origins` saved under `names`, as a backup run writes it.
std::string index_text(std::string_view section,
                       const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string text = "[";
  text.append(section).append("]\r\n");
  for (const auto& [name, origin] : keys) text += name + "=" + origin + "\r\n";
  const long count = static_cast<long>(keys.size()) - 1;
  text.append("Count=").append(count >= 0 ? " " : "").append(std::to_string(count)).append("\r\n");
  return text;
}

UndoLayout layout_of(const RestorePlan& plan) {
  UndoLayout layout;
  // Files and folders are saved under names of their own, made as a backup run makes them.
  for (const PlannedEntry::Kind kind : {PlannedEntry::Kind::kFile, PlannedEntry::Kind::kFolder}) {
    std::vector<const PlannedEntry*> entries;
    CheckList names;
    for (const PlannedEntry& entry : plan.entries) {
      if (entry.kind != kind || std::none_of(entry.files.begin(), entry.files.end(), kept)) continue;
      // The same entry checked twice is kept once.
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const PlannedEntry* other) { return other->target == entry.target; })) {
        continue;
      }
      entries.push_back(&entry);
    }
    std::vector<std::string> targets;
    for (const PlannedEntry* entry : entries) targets.push_back(entry->target);
    // PlanCopies names entries by their list order; the list sorts, so each is found by its text.
    names.add_items(targets);
    for (int i = 0; i < names.list_count(); ++i) names.set_selected(i, true);
    const auto copies = PlanCopies(names);
    const std::string folder = kind == PlannedEntry::Kind::kFile ? "CustomFiles" : "CustomFolders";
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < names.list_count(); ++i) {
      const auto& copy = copies[static_cast<std::size_t>(i)];
      if (!copy || copy->kind != CopyPlan::Kind::kCopy) continue;
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const PlannedEntry* e) { return e->target == names.item(i); });
      if (entry == entries.end()) continue;
      keys.emplace_back(copy->name, copy->origin);
      const std::size_t depth = (*entry)->target.size();
      for (const PlannedFile& file : (*entry)->files) {
        if (!kept(file)) continue;
        std::string to = folder + "\\" + copy->name;
        if (file.target.size() > depth) to += file.target.substr(depth);
        layout.files.push_back({file.target, std::move(to)});
      }
    }
    if (keys.empty()) continue;
    (kind == PlannedEntry::Kind::kFile ? layout.files_index : layout.folders_index) =
        index_text(kind == PlannedEntry::Kind::kFile ? "Files" : "Folders", keys);
  }
  for (const PlannedEntry& entry : plan.entries) {
    if (entry.kind != PlannedEntry::Kind::kSystemFile) continue;
    for (const PlannedFile& file : entry.files) {
      if (kept(file)) layout.files.push_back({file.target, file.saved});
    }
  }
  return layout;
}

// The files of the undo set, their content read, for its record.
class RecordReading final : public TreeReading {
 public:
  std::vector<std::pair<std::string, FileContent>> files;
  int error = 0;
  bool entry(std::string_view path, Kind kind) override {
    if (kind == Kind::kOther || kind == Kind::kLink) error = error != 0 ? error : EINVAL;
    // The set's own hidden files are no saved items; folders are walked into.
    return kind == Kind::kFolder || (kind == Kind::kFile && !path.starts_with(".keldara"));
  }
  void content(std::string_view path, const FileContent& content, int read_error) override {
    if (read_error != 0) {
      error = read_error;
      return;
    }
    files.emplace_back(std::string(path), content);
  }
  void unlisted(std::string_view, int list_error) override { error = list_error; }
  bool progress(std::uint64_t) override { return true; }
};

std::string describe(const Error& error) {
  return "error " + std::to_string(error.number()) + ", " + error.description();
}

// Makes the folders of `below` (a path below `root`) that are not there yet.
void make_folders(Context& ctx, const std::string& root, std::string_view below,
                  std::set<std::string>& made) {
  std::size_t at = 0;
  while ((at = below.find('\\', at)) != std::string_view::npos) {
    const std::string folder(below.substr(0, at++));
    if (!made.insert(folder).second) continue;
    const std::string path = root + "\\" + folder;
    if (ctx.host.folder_exists(path)) continue;
    if (Status status = ctx.host.make_folder(path); !status) throw status.error();
  }
}

// Step 3: links or copies every file into the new set at `root`, then its index files and record.
std::optional<Failure> fill(Context& ctx, const std::string& root, const RestorePlan& plan) {
  const UndoLayout layout = layout_of(plan);
  std::set<std::string> made;
  for (const KeptFile& file : layout.files) {
    const std::string to = root + "\\" + file.to;
    try {
      make_folders(ctx, root, file.to, made);
      auto linked = ctx.host.link_file(file.from, to);
      if (!linked.ok()) {
        // A folder or a link where the restore would put a file (the restore refuses to write
        // there), or a file gone since the plan: there is nothing to keep.
        const int number = linked.error().number();
        if (number == error_number::kPathFileAccess || number == error_number::kFileNotFound) continue;
        throw linked.error();
      }
      if (linked.value()) continue;
      CopyErrorCount counted(ctx.dialogs);
      if (Status copied = ctx.host.shell_copy(file.from, to, counted); !copied) throw copied.error();
      if (counted.count() > 0 || !ctx.host.stamp(to).ok()) {
        return Failure{file.from + " could not be copied into " + root + "."};
      }
    } catch (const Error& error) {
      return Failure{file.from + " could not be kept in " + root + " (" + describe(error) + ")."};
    }
  }
  const auto write = [&](const std::string& path, const std::string& text) -> std::optional<Failure> {
    if (text.empty()) return std::nullopt;
    if (Status status = ctx.host.write_set_text(root + "\\" + path, text); !status) {
      return Failure{"its index file " + path + " could not be written (" + describe(status.error()) + ")."};
    }
    return std::nullopt;
  };
  try {
    make_folders(ctx, root, "CustomFiles\\info.ini", made);
    make_folders(ctx, root, "CustomFolders\\info.ini", made);
    make_folders(ctx, root, "SysFiles\\", made);
  } catch (const Error& error) {
    return Failure{"its folders could not be made in " + root + " (" + describe(error) + ")."};
  }
  if (auto failed = write("CustomFiles\\info.ini", layout.files_index)) return failed;
  if (auto failed = write("CustomFolders\\info.ini", layout.folders_index)) return failed;
  // Before the restore brings back anything, so that an undo of a restore killed half-way
  // takes away what it did bring back.
  if (const auto brought_back = brought_back_by(plan); !brought_back.empty()) {
    const std::string text = BroughtBackText(brought_back);
    // Noted first: a list on the disk that the ledger does not name would remove nothing.
    if (Status noted = RememberBroughtBack(ctx, text); !noted) {
      return Failure{
          "the list of files it would take away could not be noted in this installation's "
          "own folder (" +
          describe(noted.error()) + ")."};
    }
    if (auto failed = write(std::string(kBroughtBackList), text)) return failed;
  }

  // The record, read back from what the set holds now: a later restore from it checks every
  // file against it, as it checks a backup set.
  RecordReading reading;
  if (Status read = ctx.host.read_tree(root, reading); !read || reading.error != 0) {
    return Failure{"what it holds could not be read back for its record."};
  }
  SetRecorder recorder("");
  for (const auto& [path, content] : reading.files) {
    const std::string where = root + "\\" + path;
    auto attributes = ctx.host.attributes(where);
    auto stamp = ctx.host.stamp(where);
    if (!attributes.ok() || !stamp.ok()) return Failure{where + " could not be read back for its record."};
    recorder.add_file(path, attributes.value(), stamp.value().modified_ns, content);
  }
  if (Status written = WriteSetRecord(ctx, root, recorder); !written) {
    return Failure{"its record could not be written (" + describe(written.error()) + ")."};
  }
  return std::nullopt;
}

// The host path of a folder, to tell whether two texts name the same one.
std::string place_of(const Host& host, std::string_view path) {
  auto resolved = host.resolve(path);
  if (!resolved.ok()) return {};
  std::string place = resolved.value().lexically_normal().string();
  while (place.size() > 1 && place.back() == '/') place.pop_back();
  return place;
}

// Step 4. Returns where the chosen set lies afterwards when it was one of the undo sets moved.
std::string move_into_place(Context& ctx, const std::string& destination, std::string_view chosen_set) {
  const std::string chosen = place_of(ctx.host, chosen_set);
  std::string moved_to;
  for (std::uint64_t number = kUndoSetsKept; number >= 1; --number) {
    const std::string set = destination + UndoSetName(number);
    if (!ctx.host.folder_exists(set)) continue;
    const std::string to =
        destination + (number == kUndoSetsKept ? std::string(kRetiredUndoFolder) : UndoSetName(number + 1));
    const bool is_chosen = !chosen.empty() && place_of(ctx.host, set) == chosen;
    ctx.host.rename(set, to).throw_if_error();
    if (is_chosen) moved_to = to;
  }
  ctx.host.rename(destination + std::string(kNewUndoFolder), destination + UndoSetName(1)).throw_if_error();
  return moved_to;
}

bool go_on_without(Context& ctx, const std::string& reason) {
  const MessageBox box =
      question_box("The restore cannot keep the files it replaces in an undo set: " + reason +
                       "\n\nWithout the undo set this restore cannot be undone. Go on without it?",
                   "Undo set", Answer::kNo);
  return ctx.dialogs.message_box(box) == Answer::kYes;
}

}  // namespace

std::string UndoSetName(std::uint64_t number) {
  return std::string(kUndoPrefix) + std::to_string(number);
}

std::optional<std::uint64_t> ParseUndoSetName(std::string_view name) {
  return ParseNumberedName(kUndoPrefix, name);
}

UndoRoom RoomForUndoSet(Context& ctx, std::string_view destination, const RestorePlan& plan) {
  UndoRoom room;
  auto space = ctx.host.disk_space(destination);
  auto place = ctx.host.stamp(destination);
  if (!space.ok() || !place.ok()) {
    room.known = false;
    return room;
  }
  room.free = space.value().available;
  room.needed = kUndoOverhead;
  for (const PlannedEntry& entry : plan.entries) {
    for (const PlannedFile& file : entry.files) {
      if (!kept(file)) continue;
      const bool linked = file.current->device == place.value().device;
      // A file removed keeps its blocks in the undo set and takes no new ones.
      if (file.change == FileChange::kRemoved && linked) continue;
      room.needed += linked ? in_blocks(file.saved_size) : in_blocks(file.current->size);
    }
  }
  return room;
}

UndoDecision KeepUndoSet(Context& ctx, std::string_view chosen_set, const RestorePlan& plan) {
  UndoDecision decision;
  bool any = false;
  // A restore that only brings files back has them to name, for its undo to take them away.
  for (const PlannedEntry& entry : plan.entries) {
    any = any || std::any_of(entry.files.begin(), entry.files.end(), [](const PlannedFile& file) {
            return kept(file) || file.change == FileChange::kBroughtBack;
          });
  }
  if (!any) return decision;

  const std::string destination = WithClosingBackslash(ctx.form.txtDestination.text());
  const std::string root = destination + std::string(kNewUndoFolder);
  std::optional<Failure> failure;
  try {
    // The destination is made as a backup run makes it; its parent must be there.
    if (!ctx.host.folder_exists(destination)) static_cast<void>(ctx.host.make_folder(destination));
    const UndoRoom room = RoomForUndoSet(ctx, destination, plan);
    if (!room.fits()) {
      failure =
          Failure{"the disk of " + destination + " has " + HumanSize(room.free) +
                  " free, and the undo set and the restored files need " + HumanSize(room.needed) + "."};
    } else {
      for (const std::string_view leftover : {kNewUndoFolder, kRetiredUndoFolder}) {
        const std::string path = destination + std::string(leftover);
        if (ctx.host.folder_exists(path)) ctx.host.delete_tree(path).throw_if_error();
      }
      ctx.host.make_folder(root).throw_if_error();
      ctx.host.write_set_text(root + "\\" + std::string(kIncompleteMarker), kUndoMarkerText).throw_if_error();
      failure = fill(ctx, root, plan);
      // Every old file kept is on the disk before the restore replaces the first one.
      if (!failure) {
        if (Status synced = ctx.host.sync_disk(root); !synced) {
          failure = Failure{"it could not be written to the disk of " + destination + " (" +
                            describe(synced.error()) + ")."};
        }
      }
      if (!failure) {
        KeptUndoSet kept;
        kept.restore_from = move_into_place(ctx, destination, chosen_set);
        kept.folder = destination + UndoSetName(1);
        decision.kept = std::move(kept);
        return decision;
      }
    }
  } catch (const Error& error) {
    failure = Failure{"the undo set could not be made in " + destination + " (" + describe(error) + ")."};
  }
  // Nothing of the restore has happened yet: what was made goes, and the user decides.
  if (ctx.host.folder_exists(root)) static_cast<void>(ctx.host.delete_tree(root));
  decision.go_on = go_on_without(ctx, failure->text);
  return decision;
}

void FinishUndoSet(Context& ctx, const KeptUndoSet& kept) {
  static_cast<void>(ctx.host.delete_file(WithClosingBackslash(kept.folder) + std::string(kIncompleteMarker)));
  const std::string destination = kept.folder.substr(0, kept.folder.size() - UndoSetName(1).size());
  const std::string retired = destination + std::string(kRetiredUndoFolder);
  if (ctx.host.folder_exists(retired)) static_cast<void>(ctx.host.delete_tree(retired));
}

void RemoveBroughtBack(Context& ctx, const RestorePlan& plan, bool kept_in_undo_set) {
  for (const PlannedEntry& entry : plan.entries) {
    for (const PlannedFile& file : entry.files) {
      if (file.change != FileChange::kRemoved) continue;
      // Without the undo set a file removed could not come back: it stays, and the last
      // message names it.
      if (!kept_in_undo_set) {
        NoteNotRestored(ctx, file.target);
        continue;
      }
      const auto removal = ctx.host.remove_brought_back(
          file.target, ExpectedFile{file.saved_size, file.saved_modified_ns, file.saved_checksum});
      // Gone already is what the undo wanted; anything else that stays is named.
      if (!removal.ok() || (removal.value() != Removal::kRemoved && removal.value() != Removal::kNotThere)) {
        NoteNotRestored(ctx, file.target);
      }
    }
  }
}

void SyncRestoredDisks(Context& ctx, const RestorePlan& plan) {
  // One flush per disk: the targets' nearest folders that are there, told apart by device.
  std::vector<std::pair<std::uint64_t, bool>> flushed;  // device, flushed without a failure
  for (const PlannedEntry& entry : plan.entries) {
    std::string folder = entry.target;
    std::optional<FileStamp> place;
    while (!folder.empty()) {
      if (auto stamp = ctx.host.stamp(folder); stamp.ok()) {
        place = stamp.value();
        break;
      }
      const std::size_t separator = folder.find_last_of('\\');
      if (separator == std::string::npos) break;
      folder.resize(separator);
    }
    if (!place) continue;
    auto known = std::find_if(flushed.begin(), flushed.end(),
                              [&](const auto& disk) { return disk.first == place->device; });
    if (known == flushed.end()) {
      flushed.emplace_back(place->device, ctx.host.sync_disk(folder).ok());
      known = flushed.end() - 1;
    }
    if (!known->second) NoteNotRestored(ctx, entry.target);
  }
}

}  // namespace keldara
