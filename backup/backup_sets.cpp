#include "backup/backup_sets.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/base/text.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr std::string_view kSetPrefix = "Backup ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips a run of digits from `at`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at - start;
}

// The number grammar of the keep count, on a text already trimmed.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skip_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip_digits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skip_digits(text, at) == 0) return false;
  }
  return at == text.size();
}

// The conversion must not follow the process's locale: a window toolkit may set one whose
// decimal separator is a comma.
locale_t c_numeric_locale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string BackupSetName(std::uint64_t number) {
  return std::string(kSetPrefix) + std::to_string(number);
}

std::optional<std::uint64_t> ParseBackupSetName(std::string_view name) {
  return ParseNumberedName(kSetPrefix, name);
}

std::optional<std::uint64_t> ParseNumberedName(std::string_view prefix, std::string_view name) {
  if (name.size() <= prefix.size() || !equal_ignoring_case(name.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix.size());
  // Twenty digits could exceed 64 bits; no rotation counts that far.
  if (digits.size() > 19 || digits.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

std::optional<double> ParseKeepCount(std::string_view text) {
  const std::string trimmed(trim_blanks(text));
  if (!is_decimal_number(trimmed)) return std::nullopt;
  return strtod_l(trimmed.c_str(), nullptr, c_numeric_locale());
}

std::optional<std::uint64_t> SetsToKeep(std::string_view text) {
  const auto value = ParseKeepCount(text);
  if (!value) return std::nullopt;
  if (!std::isfinite(*value)) return *value > 0 ? std::numeric_limits<std::uint64_t>::max() : 1;
  if (std::floor(*value) != *value) return std::nullopt;
  if (*value <= 1) return 1;
  // No destination holds that many sets; the largest count there can be keeps them all.
  if (*value >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*value);
}

std::string WithClosingBackslash(std::string_view folder) {
  std::string text(folder);
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

}  // namespace keldara

namespace keldara {

RotationPlan PlanRotation(const Destination& destination, std::uint64_t keep) {
  RotationPlan plan;
  plan.leftovers = destination.leftovers;
  std::vector<std::uint64_t> taken;
  bool unreadable_at_keep = false;
  for (const FoundSet& set : destination.sets) {
    if (set.number == 1 && !set.complete && set.readable) {
      plan.replace_incomplete = true;
      continue;
    }
    if (set.number == keep && !set.readable) unreadable_at_keep = true;
    taken.push_back(set.number);
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  // The first free number: sets below it are 1, 2, ... without a gap.
  std::uint64_t free = 1;
  for (const std::uint64_t number : taken) {
    if (number != free) break;
    ++free;
  }
  std::uint64_t highest_to_move = free - 1;
  if (free > keep && !unreadable_at_keep) {
    plan.retire = keep;
    highest_to_move = keep - 1;
  }
  for (std::uint64_t number = highest_to_move; number >= 1; --number) plan.move_up.push_back(number);

  // A set that goes is worth more as the start of the new one than deleted.
  const auto leftover_new = std::find(plan.leftovers.begin(), plan.leftovers.end(), kNewSetFolder);
  if (leftover_new != plan.leftovers.end()) {
    plan.leftovers.erase(leftover_new);
    plan.reuse = RotationPlan::Reuse::kLeftover;
  } else if (plan.replace_incomplete) {
    plan.reuse = RotationPlan::Reuse::kFirst;
  } else if (plan.retire) {
    plan.reuse = RotationPlan::Reuse::kRetired;
  }
  return plan;
}

std::string ReusedSetFolder(std::string_view destination, const RotationPlan& plan) {
  switch (plan.reuse) {
    case RotationPlan::Reuse::kNone:
      break;
    case RotationPlan::Reuse::kLeftover:
      return std::string(destination) + std::string(kNewSetFolder);
    case RotationPlan::Reuse::kFirst:
      return std::string(destination) + BackupSetName(1);
    case RotationPlan::Reuse::kRetired:
      return std::string(destination) + BackupSetName(*plan.retire);
  }
  return {};
}

bool IsSetComplete(Context& ctx, std::string_view set) {
  const std::string marker = WithClosingBackslash(set) + std::string(kIncompleteMarker);
  return !ctx.host.attributes(marker).ok();
}

std::string SetCompletenessNote(Context& ctx, std::string_view set) {
  return IsSetComplete(ctx, set) ? std::string() : std::string(kIncompleteSetNote);
}

Result<Destination> ListDestination(Context& ctx, std::string_view destination) {
  Destination found;
  if (!ctx.host.folder_exists(destination)) return found;
  auto listing = ctx.host.list_folder(destination, ListFilter::kEverything);
  if (!listing.ok()) return listing.error();
  for (const DirEntry& entry : listing.value()) {
    if (entry.name == kNewSetFolder || entry.name == kRetiredSetFolder) {
      found.leftovers.push_back(entry.name);
      continue;
    }
    const auto number = ParseBackupSetName(entry.name);
    if (!number) continue;
    FoundSet set{*number, true, true};
    if ((entry.attributes & attribute::kDirectory) != 0) {
      const std::string folder = std::string(destination) + entry.name;
      auto marker = ctx.host.attributes(folder + "\\" + std::string(kIncompleteMarker));
      const int error = marker.ok() ? 0 : marker.error().number();
      set.complete = error == Error::file_not_found().number() || error == Error::path_not_found().number();
      if (!marker.ok() && !set.complete) {
        // Neither there nor missing: the set's folder is asked for its names instead, and only
        // a set that gives neither is one the disk cannot read.
        auto names = ctx.host.list_folder(folder, ListFilter::kNamesAndKinds);
        set.readable = names.ok();
        set.complete =
            names.ok() && std::none_of(names.value().begin(), names.value().end(), [](const DirEntry& name) {
              return equal_ignoring_case(name.name, kIncompleteMarker);
            });
        if (!set.readable) found.unreadable.push_back(folder);
      }
    }
    found.sets.push_back(set);
  }
  return found;
}

namespace {

// What the marker file says to someone who finds it; its last line is for the next run.
constexpr std::string_view kMarkerText =
    "Keldara has not finished this backup set: the run that made it was stopped or met a failure.\r\n"
    "The next backup run replaces it. Files in it may be missing or cut short.\r\n";
constexpr std::string_view kInLineKey = "InLineBefore=";

std::string in_line_line(std::int64_t moment) {
  return std::string(kInLineKey) + std::to_string(moment) + "\r\n";
}

// The moment a set's marker claims its copies in line from: now, less the margin for the file
// systems' coarser clocks (saved_copy.h), and no later than the moment the run fixed before it
// looked at any source.
std::int64_t in_line_moment(const Context& ctx) {
  const std::int64_t now = InLineMomentNow(ctx.host);
  return ctx.in_line_moment ? std::min(now, *ctx.in_line_moment) : now;
}

// Marks the set `number` as the one reused and takes it to kNewSetFolder.
Status reuse_set(Context& ctx, const std::string& destination, std::uint64_t number) {
  const std::string set = destination + BackupSetName(number);
  if (Status marked = MarkSetIncomplete(ctx, set); !marked) return marked;
  return ctx.host.rename(set, destination + std::string(kNewSetFolder));
}

// Takes the set away from its number in one rename, then deletes it. The deletion may fail
// (the next run deletes the leftover); the rename may not.
Status retire_set(Context& ctx, const std::string& destination, std::uint64_t number) {
  const std::string retired = destination + std::string(kRetiredSetFolder);
  if (Status renamed = ctx.host.rename(destination + BackupSetName(number), retired); !renamed)
    return renamed;
  static_cast<void>(ctx.host.delete_tree(retired));
  return Status::success();
}

}  // namespace

Status ApplyRotation(Context& ctx, std::string_view destination_text, const RotationPlan& plan) {
  const std::string destination(destination_text);
  for (const std::string& leftover : plan.leftovers) {
    static_cast<void>(ctx.host.delete_tree(destination + leftover));
  }
  using Reuse = RotationPlan::Reuse;
  if (plan.reuse == Reuse::kLeftover) {
    if (Status marked = MarkSetIncomplete(ctx, destination + std::string(kNewSetFolder)); !marked)
      return marked;
  }
  if (plan.replace_incomplete) {
    Status gone =
        plan.reuse == Reuse::kFirst ? reuse_set(ctx, destination, 1) : retire_set(ctx, destination, 1);
    if (!gone) return gone;
  }
  if (plan.retire) {
    Status gone = plan.reuse == Reuse::kRetired ? reuse_set(ctx, destination, *plan.retire)
                                                : retire_set(ctx, destination, *plan.retire);
    if (!gone) return gone;
  }
  for (const std::uint64_t number : plan.move_up) {
    // Each move goes into a free number (the plan's first gap, or the retired set's), so a
    // failure here is a real one; the lower sets then cannot move either.
    Status moved =
        ctx.host.rename(destination + BackupSetName(number), destination + BackupSetName(number + 1));
    if (!moved) return moved;
  }
  return Status::success();
}

Status MarkSetIncomplete(Context& ctx, std::string_view folder) {
  return ctx.host.write_set_text(WithClosingBackslash(folder) + std::string(kIncompleteMarker),
                                 std::string(kMarkerText) + in_line_line(in_line_moment(ctx)));
}

Status MarkSetComplete(Context& ctx, std::string_view set) {
  const std::string folder = WithClosingBackslash(set);
  const std::string marker = folder + std::string(kIncompleteMarker);
  const std::string record = folder + std::string(kInLineRecord);
  auto text = ctx.host.read_file(marker);
  if (!text.ok()) return text.error();
  if (const auto moment = InLineMomentOf(text.value())) {
    if (Status written = ctx.host.write_set_text(record, in_line_line(*moment)); !written) return written;
  } else if (ctx.host.attributes(record).ok()) {
    // An older record would claim more than this set's run saw.
    if (Status removed = ctx.host.delete_file(record); !removed) return removed;
  }
  return ctx.host.delete_file(marker);
}

std::int64_t InLineMomentNow(const Host& host) {
  return host.clock_ns() - kChangeTimeMargin;
}

std::optional<std::int64_t> InLineMomentOf(std::string_view text) {
  const std::size_t at = text.rfind(kInLineKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t digit = at + kInLineKey.size();
  const bool negative = digit < text.size() && text[digit] == '-';
  if (negative) ++digit;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digit < text.size() && is_digit(text[digit]) && digits < 19; ++digit, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[digit] - '0');
  }
  const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (digits == 0 || value > largest || (digit < text.size() && is_digit(text[digit]))) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

}  // namespace keldara
