#include "restore/restore_plan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/set_record.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "restore/brought_back.h"
#include "restore/custom_restore.h"
#include "restore/system_restore.h"
#include "settings/ini/ini.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

// A details list names this many files of one folder at most; the counts say the rest.
constexpr std::size_t kFilesNamed = 50;

// A saved file as the plan needs it: where it lies below the saved entry, its size and time.
struct SavedFile {
  std::string below;  // "" for the entry itself, else "Old\2022.txt"
  std::string saved;  // below the set
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<ContentChecksum> checksum;  // where the record gives one
};

// The text after the first `components` components of `path`.
std::string_view after_components(std::string_view path, std::size_t components) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < components; ++i) {
    at = path.find('\\', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  return path.substr(at);
}

std::size_t count_components(std::string_view path) {
  std::size_t count = 1;
  for (const char c : path) count += c == '\\' ? 1 : 0;
  return count;
}

// The paths of the files below a folder, as read_tree meets them.
class FileNames final : public TreeReading {
 public:
  std::vector<std::string> files;
  bool entry(std::string_view path, Kind kind) override {
    if (kind == Kind::kFile) files.emplace_back(path);
    return kind == Kind::kFolder;  // walked into; no file's content is read
  }
  void content(std::string_view, const FileContent&, int) override {}
  void unlisted(std::string_view, int) override {}
  bool progress(std::uint64_t) override { return true; }
};

// The saved files of one entry: from the record where it names the entry, else looked at.
std::vector<SavedFile> saved_files(Context& ctx, std::string_view set, const SetRecord* record,
                                   const std::string& saved, bool folder) {
  std::vector<SavedFile> files;
  const RecordedEntry* recorded = record != nullptr ? record->entry_of(saved) : nullptr;
  if (recorded != nullptr && recorded->folder == folder) {
    if (!folder) {
      files.push_back({"", saved, recorded->size, recorded->modified_ns, recorded->checksum});
      return files;
    }
    const std::string below = SetRecord::KeyOf(saved) + "\\";
    const std::size_t depth = count_components(saved);
    for (auto it = record->entries().lower_bound(below); it != record->entries().end(); ++it) {
      if (it->first.compare(0, below.size(), below) != 0) break;
      if (it->second.folder) continue;
      const std::string& path = it->second.path;
      files.push_back({std::string(after_components(path, depth)), path, it->second.size,
                       it->second.modified_ns, it->second.checksum});
    }
    return files;
  }
  const std::string where = std::string(set) + "\\" + saved;
  if (!folder) {
    if (auto stamp = ctx.host.stamp(where); stamp.ok()) {
      files.push_back({"", saved, stamp.value().size, stamp.value().modified_ns, std::nullopt});
    }
    return files;
  }
  FileNames names;
  if (!ctx.host.read_tree(where, names).ok()) return files;
  for (const std::string& below : names.files) {
    if (auto stamp = ctx.host.stamp(where + "\\" + below); stamp.ok()) {
      files.push_back(
          {below, saved + "\\" + below, stamp.value().size, stamp.value().modified_ns, std::nullopt});
    }
  }
  return files;
}

// The files there now in the folders below a folder entry's target, each folder listed once:
// a folder of 10,000 files is looked at in a hundred listings, not ten thousand path lookups.
// Names match as the host matches them: the exact name, else one equal but for case.
class TargetFiles {
 public:
  explicit TargetFiles(const Host& host) : host_(host) {}

  std::optional<FileStamp> find(const std::string& folder, std::string_view name) {
    auto [listed, added] = folders_.try_emplace(folder);
    if (added) {
      auto files = host_.file_stamps(folder);
      if (files.ok()) {
        for (auto& [file_name, stamp] : files.value()) {
          listed->second.folded.try_emplace(fold_case(file_name), stamp);
          listed->second.exact.try_emplace(std::move(file_name), stamp);
        }
      }
    }
    const Listing& listing = listed->second;
    if (const auto exact = listing.exact.find(std::string(name)); exact != listing.exact.end())
      return exact->second;
    if (const auto folded = listing.folded.find(fold_case(name)); folded != listing.folded.end())
      return folded->second;
    return std::nullopt;
  }

 private:
  struct Listing {
    std::unordered_map<std::string, FileStamp> exact;
    std::unordered_map<std::string, FileStamp> folded;
  };
  const Host& host_;
  std::unordered_map<std::string, Listing> folders_;
};

PlannedFile plan_file(const std::string& target, const SavedFile& saved, std::optional<FileStamp> current) {
  PlannedFile file;
  file.target = target;
  file.saved = saved.saved;
  file.saved_size = saved.size;
  file.saved_modified_ns = saved.modified_ns;
  file.saved_checksum = saved.checksum;
  if (!current) return file;  // brought back
  file.current = current;
  if (file.current->size == saved.size && file.current->modified_ns == saved.modified_ns) {
    file.change = FileChange::kUnchanged;
  } else if (file.current->size != saved.size || file.current->modified_ns > saved.modified_ns) {
    file.change = FileChange::kChangedSince;
  } else {
    file.change = FileChange::kReplaced;
  }
  return file;
}

PlannedEntry plan_entry(Context& ctx, std::string_view set, const SetRecord* record, PlannedEntry::Kind kind,
                        const std::string& target, const std::string& saved) {
  PlannedEntry entry;
  entry.kind = kind;
  entry.target = target;
  entry.saved = saved;
  const bool folder = kind == PlannedEntry::Kind::kFolder;
  TargetFiles there(ctx.host);
  for (const SavedFile& file : saved_files(ctx, set, record, saved, folder)) {
    if (file.below.empty()) {
      auto stamp = ctx.host.stamp(target);
      entry.files.push_back(
          plan_file(target, file, stamp.ok() ? std::optional(stamp.value()) : std::nullopt));
      continue;
    }
    const auto split = split_at_last_separator(file.below, PathSeparators::kBackslash);
    const std::string folder_of = split ? target + "\\" + std::string(split->parent) : target;
    const std::string_view name = split ? split->last : std::string_view(file.below);
    entry.files.push_back(plan_file(target + "\\" + file.below, file, there.find(folder_of, name)));
  }
  return entry;
}

const char* change_text(FileChange change) {
  switch (change) {
    case FileChange::kReplaced:
      return "replaced";
    case FileChange::kChangedSince:
      return "replaced, changed since the backup";
    case FileChange::kBroughtBack:
      return "brought back (missing now)";
    case FileChange::kUnchanged:
      return "unchanged (as saved)";
    case FileChange::kRemoved:
      return "removed (brought back by the restore this undoes)";
    case FileChange::kLeftInPlace:
      return "left in place (brought back by the restore this undoes, changed since)";
  }
  return "";
}

void add_counts(RestoreCounts& counts, FileChange change) {
  switch (change) {
    case FileChange::kChangedSince:
      ++counts.changed_since;
      [[fallthrough]];
    case FileChange::kReplaced:
      ++counts.replaced;
      break;
    case FileChange::kBroughtBack:
      ++counts.brought_back;
      break;
    case FileChange::kUnchanged:
      ++counts.unchanged;
      break;
    case FileChange::kRemoved:
      ++counts.removed;
      break;
    case FileChange::kLeftInPlace:
      ++counts.left_in_place;
      break;
  }
}

std::string files_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string counts_text(const RestoreCounts& counts) {
  std::string text = files_text(counts.replaced) + " replaced";
  if (counts.changed_since > 0)
    text += " (" + std::to_string(counts.changed_since) + " changed since the backup)";
  text += ", " + std::to_string(counts.brought_back) + " brought back";
  if (counts.unchanged > 0) text += ", " + std::to_string(counts.unchanged) + " unchanged";
  if (counts.removed > 0) text += ", " + std::to_string(counts.removed) + " removed";
  if (counts.left_in_place > 0) text += ", " + std::to_string(counts.left_in_place) + " left in place";
  return text;
}

// Whether a listed target names its file plainly: from a drive's root, no component "." or "..",
// which would have it climb out of the entry it is listed under.
bool plain_target(std::string_view target) {
  const PathParts parts(target);
  return std::none_of(parts.begin(), parts.end(),
                      [](std::string_view part) { return part == "." || part == ".."; });
}

// The entry of `plan` that a listed file belongs to, where the restore takes that entry, and
// the file's saved place below it; the system file's entry is added when the set saves none.
PlannedEntry* entry_for(Context& ctx, RestorePlan& plan, const BroughtBackFile& file, std::string& saved) {
  using Kind = PlannedEntry::Kind;
  switch (file.kind) {
    case BroughtBackFile::Kind::kSystemFile: {
      if (ctx.form.chkRestoreSysFiles.value() != 1) return nullptr;
      for (const SystemFileToRestore& system : SystemFileTargets(ctx)) {
        if (!equal_ignoring_case(system.target, file.target)) continue;
        saved = system.saved;
        // After the last system file entry, where the details list shows them.
        auto at = plan.entries.begin();
        while (at != plan.entries.end() && at->kind == Kind::kSystemFile) ++at;
        PlannedEntry entry;
        entry.kind = Kind::kSystemFile;
        entry.target = system.target;
        entry.saved = system.saved;
        return &*plan.entries.insert(at, std::move(entry));
      }
      return nullptr;
    }
    case BroughtBackFile::Kind::kFile:
      for (PlannedEntry& entry : plan.entries) {
        if (entry.kind != Kind::kFile || entry.target != file.target) continue;
        saved = entry.saved;
        return &entry;
      }
      return nullptr;
    case BroughtBackFile::Kind::kBelowFolder: {
      const std::string folder = file.entry();
      for (PlannedEntry& entry : plan.entries) {
        if (entry.kind != Kind::kFolder || entry.target != folder) continue;
        saved = entry.saved + file.target.substr(file.entry_length);
        return &entry;
      }
      return nullptr;
    }
  }
  return nullptr;
}

// The files the restore undone by restoring the set at `set` brought back, into `plan`.
void add_brought_back(Context& ctx, const std::string& set, RestorePlan& plan) {
  BroughtBackList list = ReadBroughtBackList(ctx, set, set);
  plan.foreign_list = !list.written_here && !list.files.empty();
  if (!list.written_here) return;
  const std::vector<BroughtBackFile>& listed = list.files;
  // What this restore writes, it writes: it is never removed as well.
  std::unordered_set<std::string> written;
  for (const PlannedEntry& entry : plan.entries) {
    for (const PlannedFile& file : entry.files) written.insert(fold_case(file.target));
  }
  for (const BroughtBackFile& file : listed) {
    if (!plain_target(file.target) || !written.insert(fold_case(file.target)).second) continue;
    std::string saved;
    PlannedEntry* entry = entry_for(ctx, plan, file, saved);
    if (entry == nullptr) continue;
    auto stamp = ctx.host.stamp(file.target);
    if (!stamp.ok()) {
      // Gone already: nothing to take away. A system file entry made for it goes again.
      if (entry->files.empty() && entry->kind == PlannedEntry::Kind::kSystemFile) {
        plan.entries.erase(plan.entries.begin() + (entry - plan.entries.data()));
      }
      continue;
    }
    PlannedFile planned;
    planned.target = file.target;
    planned.saved = std::move(saved);
    planned.saved_size = file.size;
    planned.saved_modified_ns = file.modified_ns;
    planned.saved_checksum = file.checksum;
    planned.current = stamp.value();
    // The bytes are compared only as the file is removed: the plan reads no file's data.
    planned.change = stamp.value().size == file.size && stamp.value().modified_ns == file.modified_ns
                         ? FileChange::kRemoved
                         : FileChange::kLeftInPlace;
    entry->files.push_back(std::move(planned));
  }
}

// The symbolic links below a saved folder, by their folded paths below it.
class LinkPaths final : public TreeReading {
 public:
  std::vector<std::pair<std::string, std::string>> links;  // folded, as stored
  bool entry(std::string_view path, Kind kind) override {
    if (kind == Kind::kLink) links.emplace_back(fold_case(path), std::string(path));
    return kind == Kind::kFolder;
  }
  void content(std::string_view, const FileContent&, int) override {}
  void unlisted(std::string_view, int) override {}
  bool progress(std::uint64_t) override { return true; }
};

// An entry whose target lies below the target of a folder restored before it, on a way that
// passes through a link that folder's saved copy holds: the restore puts that link back first
// and then refuses to write through it (restore_copy.h), so the entry is named as not restored
// instead of as brought back to wherever the link leads.
void mark_through_placed_links(Context& ctx, const std::string& set, RestorePlan& plan) {
  // Each folder's saved copy is walked once, however many entries lie below its target.
  std::unordered_map<std::size_t, LinkPaths> links_of;
  for (std::size_t later = 1; later < plan.entries.size(); ++later) {
    PlannedEntry& entry = plan.entries[later];
    const std::string target = fold_case(entry.target);
    for (std::size_t earlier = 0; earlier < later && entry.through_link.empty(); ++earlier) {
      const PlannedEntry& folder = plan.entries[earlier];
      if (folder.kind != PlannedEntry::Kind::kFolder) continue;
      const std::string above = fold_case(folder.target) + "\\";
      if (target.size() <= above.size() || target.compare(0, above.size(), above) != 0) continue;
      const std::string rest = target.substr(above.size());
      auto [walked, first] = links_of.try_emplace(earlier);
      if (first) static_cast<void>(ctx.host.read_tree(set + "\\" + folder.saved, walked->second));
      for (const auto& [folded, stored] : walked->second.links) {
        if (rest == folded || rest.compare(0, folded.size() + 1, folded + "\\") == 0) {
          entry.through_link = folder.target + "\\" + stored;
          entry.files.clear();
          break;
        }
      }
    }
  }
}

// The items the set's record names at its top (a saved system file, file or folder) that the
// set no longer holds: the restore lists cannot offer them, so nothing would bring them back
// without a word. Each by the place it was saved from, as its index or the system files give
// it; by its saved path where neither does.
void add_lost(Context& ctx, const std::string& set, const SetRecord& record, RestorePlan& plan) {
  const bool system_files = ctx.form.chkRestoreSysFiles.value() == 1;
  std::unordered_map<std::string, std::string> system_targets;
  if (system_files) {
    for (const SystemFileToRestore& file : SystemFileTargets(ctx))
      system_targets.emplace(SetRecord::KeyOf(file.saved), file.target);
  }
  for (const auto& [key, entry] : record.entries()) {
    const std::string& path = entry.path;
    const std::size_t separator = path.find('\\');
    if (separator == std::string::npos || path.find('\\', separator + 1) != std::string::npos) continue;
    const std::string top = path.substr(0, separator);
    const std::string name = path.substr(separator + 1);
    const bool system = equal_ignoring_case(top, "SysFiles");
    const bool files = equal_ignoring_case(top, "CustomFiles");
    if ((!system && !files && !equal_ignoring_case(top, "CustomFolders")) || (system && !system_files) ||
        equal_ignoring_case(name, "info.ini")) {
      continue;
    }
    const auto there = ctx.host.attributes(set + "\\" + path);
    if (there.ok() || (there.error().number() != error_number::kFileNotFound &&
                       there.error().number() != error_number::kPathNotFound)) {
      continue;
    }
    std::string origin;
    if (system) {
      const auto found = system_targets.find(key);
      if (found != system_targets.end()) origin = found->second;
    } else {
      origin = ctx.ini.GetKeyStr(set + "\\" + top + "\\info.ini", files ? "Files" : "Folders", name);
    }
    plan.lost.push_back(origin.empty() ? set + "\\" + path : origin);
  }
}

}  // namespace

RestoreCounts RestorePlan::counts() const {
  RestoreCounts counts;
  for (const PlannedEntry& entry : entries) {
    for (const PlannedFile& file : entry.files) add_counts(counts, file.change);
  }
  return counts;
}

bool RestorePlan::nothing_changes() const {
  const RestoreCounts all = counts();
  return all.replaced == 0 && all.brought_back == 0 && all.removed == 0;
}

RestorePlan PlanRestore(Context& ctx, std::string_view set_text) {
  RestorePlan plan;
  std::string set(set_text);
  while (set.size() > 1 && (set.back() == '\\' || set.back() == '/')) set.pop_back();
  std::optional<SetRecord> record;
  plan.record = SetRecord::StateOf(ctx, set, &record);
  const SetRecord* recorded = record ? &*record : nullptr;
  using Kind = PlannedEntry::Kind;
  if (ctx.form.chkRestoreSysFiles.value() == 1) {
    for (const SystemFileToRestore& file : SystemFilesToRestore(ctx, set)) {
      plan.entries.push_back(plan_entry(ctx, set, recorded, Kind::kSystemFile, file.target, file.saved));
    }
  }
  for (const CustomItemToRestore& item : CustomItemsToRestore(ctx, set, SavedKind::kFiles)) {
    plan.entries.push_back(plan_entry(ctx, set, recorded, Kind::kFile, item.target, item.saved));
  }
  for (const CustomItemToRestore& item : CustomItemsToRestore(ctx, set, SavedKind::kFolders)) {
    plan.entries.push_back(plan_entry(ctx, set, recorded, Kind::kFolder, item.target, item.saved));
  }
  mark_through_placed_links(ctx, set, plan);
  add_brought_back(ctx, set, plan);
  if (record) add_lost(ctx, set, *record, plan);
  return plan;
}

std::string RestoreDetailsText(const RestorePlan& plan) {
  // Said first, whatever else the plan holds: the user may believe the undo takes files away.
  std::string notes =
      plan.foreign_list ? "This undo set's list of files to take away was not written by this installation "
                          "of Keldara: the restore takes nothing away, and puts back its saved copies as any "
                          "backup set's.\n\n"
                        : "";
  if (plan.record == RecordState::kWithoutChecksums) {
    notes +=
        "This backup set was made without checksums: its saved copies cannot be checked, and are "
        "restored as they are.\n\n";
  } else if (plan.record == RecordState::kDamaged) {
    notes += "This backup set's record is damaged or cannot be read: its saved copies cannot be checked.\n\n";
  }
  if (!plan.lost.empty()) {
    notes += "Lost from the backup set since its run saved them (its record names them), so not restored:\n";
    for (const std::string& item : plan.lost) notes += "  " + shown_name(item) + "\n";
    notes += "\n";
  }
  // A file left in place is worth naming even when nothing else changes.
  const bool refused = std::any_of(plan.entries.begin(), plan.entries.end(),
                                   [](const PlannedEntry& entry) { return !entry.through_link.empty(); });
  if (plan.nothing_changes() && plan.counts().left_in_place == 0 && !refused) {
    const RestoreCounts counts = plan.counts();
    if (counts.unchanged == 0)
      return notes + "Nothing would change: the backup set holds no saved copy of what is chosen.";
    return notes + "Nothing would change: every file the restore would write is as saved (" +
           files_text(counts.unchanged) + ").";
  }
  std::string text = notes + "What the restore would change:\n";
  const char* heading = nullptr;
  for (const PlannedEntry& entry : plan.entries) {
    const char* own = entry.kind == PlannedEntry::Kind::kSystemFile ? "System files"
                      : entry.kind == PlannedEntry::Kind::kFile     ? "Files"
                                                                    : "Folders";
    if (own != heading) {
      heading = own;
      text += std::string("\n") + heading + "\n";
    }
    if (!entry.through_link.empty()) {
      text += "  " + shown_name(entry.target) +
              ": not restored: the way to it passes through the symbolic link " +
              shown_name(entry.through_link) + ", which this restore puts back from the backup set\n";
      continue;
    }
    if (entry.kind != PlannedEntry::Kind::kFolder) {
      // An entry with no saved file left is the restore's to report.
      if (entry.files.empty()) continue;
      text += "  " + shown_name(entry.target) + ": " + change_text(entry.files.front().change) + "\n";
      continue;
    }
    RestoreCounts counts;
    for (const PlannedFile& file : entry.files) add_counts(counts, file.change);
    text += "  " + shown_name(entry.target) + ": " + counts_text(counts) + "\n";
    // The files worth a look by name: those the user changed since, those that are gone, and
    // those an undo takes away or leaves.
    std::size_t named = 0;
    std::size_t more = 0;
    for (const PlannedFile& file : entry.files) {
      if (file.change == FileChange::kReplaced || file.change == FileChange::kUnchanged) continue;
      if (named == kFilesNamed) {
        ++more;
        continue;
      }
      ++named;
      text += "    " + shown_name(file.target) + ": " + change_text(file.change) + "\n";
    }
    if (more > 0) text += "    and " + std::to_string(more) + " more\n";
  }
  text += "\nIn all: " + counts_text(plan.counts()) + ".";
  return text;
}

}  // namespace keldara
