#include "backup/copy_names.h"

#include <map>
#include <set>
#include <utility>

#include "backup/file_operations.h"
#include "platform/base/text.h"
#include "settings/ini/ini_text.h"
#include "ui/form/controls.h"

namespace keldara {
namespace {

bool names_an_item(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

// The copy's origin and its natural name, the last component of the path. A path with closing
// backslashes ("C:\Docs\") names the folder before them: it is stored as Docs and recorded
// without them, so that the restore, which takes the name from the recorded path, finds the
// copy again. A path left without a name of its own (a drive's root "D:\", a bare
// "notes.txt", "C:\Docs\..") would make the pass's whole folder the copy's target: nullopt.
std::optional<CopyPlan> natural_copy(std::string_view text) {
  std::string name = FilenameFromPath(text);
  if (names_an_item(name))
    return CopyPlan{CopyPlan::Kind::kCopy, std::move(name), std::string(text), std::nullopt};
  std::string_view origin = text;
  while (!origin.empty() && origin.back() == '\\') origin.remove_suffix(1);
  if (origin.size() == text.size()) return std::nullopt;
  name = FilenameFromPath(origin);
  if (!names_an_item(name)) return std::nullopt;
  return CopyPlan{CopyPlan::Kind::kCopy, std::move(name), std::string(origin), std::nullopt};
}

// A name as the index file tells keys apart.
std::string key_of(std::string_view name) {
  return fold_case(ini::trim(name));
}

// Whether the index file holds `name` as a key that reads back as this name, and the host
// keeps it as one component.
bool holds_as_key(std::string_view name) {
  return ini::storable_key(name).has_value() && !ini::trim(name).empty() &&
         name.find('/') == std::string_view::npos;
}

// Whether the index file gives `origin` back exactly as written.
bool recordable(std::string_view origin) {
  return ini::key_string(ini::storable_value(origin)) == origin;
}

// The name free in `taken` that is made from `name` (see copy_names.h); added to `taken`.
std::string substitute(std::string_view name, std::set<std::string>& taken) {
  std::string base(ini::trim(name));
  for (char& c : base) {
    if (c == '=' || c == '/' || c == '\r' || c == '\n') c = '_';
  }
  base = std::string(ini::trim(base));
  if (base.empty()) base = "item";
  if (base.front() == '[' || base.front() == ';') base.front() = '_';
  const std::size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  const std::string extension = stem.size() == base.size() ? std::string() : base.substr(dot);
  std::string candidate = base;
  for (int n = 2; !taken.insert(key_of(candidate)).second; ++n) {
    candidate = stem + " (" + std::to_string(n) + ")" + extension;
  }
  return candidate;
}

}  // namespace

std::vector<std::optional<CopyPlan>> PlanCopies(const CheckList& list) {
  std::vector<std::optional<CopyPlan>> plans(static_cast<std::size_t>(list.list_count()));
  // The distinct origins that want each name; the same path checked twice is one item.
  std::map<std::string, std::set<std::string>> origins_by_key;
  for (int i = 0; i < list.list_count(); ++i) {
    if (!list.selected(i)) continue;
    auto& plan = plans[static_cast<std::size_t>(i)];
    try {
      plan = natural_copy(list.item(i));
    } catch (const Error& error) {
      plan = CopyPlan{CopyPlan::Kind::kFailed, {}, list.item(i), error};
      continue;
    }
    if (!plan) {
      plan = CopyPlan{CopyPlan::Kind::kNoName, {}, list.item(i), std::nullopt};
    } else if (!recordable(plan->origin)) {
      plan->kind = CopyPlan::Kind::kUnrecordable;
    } else {
      origins_by_key[key_of(plan->name)].insert(plan->origin);
    }
  }

  // Every natural name stays out of reach of the made ones, so no made name is the last name
  // of another entry's path.
  std::set<std::string> taken = {key_of("info.ini"), key_of("Count")};
  for (const auto& [key, origins] : origins_by_key) taken.insert(key);
  std::map<std::string, std::string> made_for;  // by origin: a path checked twice is saved once
  for (auto& plan : plans) {
    if (!plan || plan->kind != CopyPlan::Kind::kCopy) continue;
    const std::string key = key_of(plan->name);
    const bool own = holds_as_key(plan->name) && key != key_of("info.ini") && key != key_of("Count") &&
                     origins_by_key[key].size() == 1;
    if (own) continue;
    auto [made, added] = made_for.try_emplace(plan->origin);
    if (added) made->second = substitute(plan->name, taken);
    plan->name = made->second;
  }
  return plans;
}

}  // namespace keldara
