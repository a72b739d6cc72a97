#include "restore/saved_items.h"

#include <algorithm>
#include <utility>

#include "platform/fs/host.h"
#include "settings/ini/ini.h"

namespace keldara {

std::vector<std::string> saved_names(const Host& host, const std::string& folder, SavedKind kind) {
  std::vector<std::string> names;
  auto listed = host.list_folder(folder, ListFilter::kNamesAndKinds);
  if (!listed.ok()) return names;
  for (DirEntry& entry : listed.value()) {
    const bool is_folder = (entry.attributes & attribute::kDirectory) != 0;
    if (is_folder != (kind == SavedKind::kFolders)) continue;
    // The index file lies beside the saved files. Only its exact spelling is skipped: a saved
    // file called "INFO.INI" is the user's and is listed like any other.
    if (kind == SavedKind::kFiles && entry.name == "info.ini") continue;
    names.push_back(std::move(entry.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::unordered_map<std::string, std::string> saved_names_by_origin(Context& ctx, const std::string& folder,
                                                                   SavedKind kind) {
  const std::string index = folder + "\\info.ini";
  const char* section = kind == SavedKind::kFiles ? "Files" : "Folders";
  std::unordered_map<std::string, std::string> names;
  Ini::Batch lookups(ctx.ini);
  for (std::string& name : saved_names(ctx.host, folder, kind)) {
    std::string origin = ctx.ini.GetKeyStr(index, section, name);
    if (!origin.empty()) names.try_emplace(std::move(origin), std::move(name));
  }
  return names;
}

}  // namespace keldara
