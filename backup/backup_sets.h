#pragma once
// The numbered backup sets under the destination, and every rule about them: how they are
// named, which of them are complete, how many are kept, and how a run makes room for a new
// "Backup 1" (the rotation, as list -> decide -> act).
//
// Layout (what earlier versions wrote, kept as it is): the destination holds the sets
// "Backup 1" (newest), "Backup 2", ... each with SysFiles, CustomFiles and CustomFolders.
//
// Incomplete sets. A run marks its new set incomplete before the set's first byte: it makes
// the set under the working name kNewSetFolder, writes the marker file kIncompleteMarker into
// it (atomically) and only then renames it to "Backup 1". The marker is removed as the run's
// very last step, and only when nothing failed. So a set that a run did not finish (killed,
// stopped by a full disk or by Cancel, or one that met any failure) carries the marker for
// good, and a set without it (every set of earlier versions) is complete.
//
// Rotation rules (PlanRotation), for a keep count K of 1 or more:
//   - Working folders a killed run left behind go first: kRetiredSetFolder, and kNewSetFolder
//     unless it is the set reused (below).
//   - An incomplete "Backup 1" is replaced: it goes, nothing moves up, and no complete set is
//     retired for it; it never counts toward K.
//   - Otherwise sets move up by one number only as far as the first free number: with a gap at
//     g <= K (a killed rotation leaves one, or sets deleted by hand), sets g-1 .. 1 move up and
//     nothing is retired. Only when sets 1 .. K all exist is set K retired (the oldest kept)
//     and K-1 .. 1 move up.
//   - Sets above K are never touched. No complete set other than set K is ever deleted.
//   - A set that cannot be read (FoundSet::readable) is left as it is: it is not replaced at
//     number 1 and not retired at K. Where it stands at K, the sets move up past it as far as
//     the first free number and none is retired, so it ends above K, where nothing touches it.
//   - A set that goes is first renamed to kRetiredSetFolder (one atomic step) and deleted after
//     that, so a kill while it is deleted never leaves half a set under a set's name.
//   - One set that goes is not deleted but reused as the new "Backup 1", which the run then
//     brings in line with the sources (copying only what changed, set_reuse.h): the working
//     folder kNewSetFolder a killed run left (the set it was making or reusing), else the
//     incomplete "Backup 1", else the set K retires. Before anything else happens to it, it
//     gets the run's incomplete marker; then it is renamed to kNewSetFolder, and the new set
//     is made from there as from an empty one. So the set being reused is marked incomplete
//     from the first change on, and a kill at any moment leaves it either where it was
//     (marked or not) or as kNewSetFolder, which the next run reuses in turn.
// Every step is one rename or one deletion of a working folder, so a run killed between any
// two of them leaves, after the next run, every complete set except the one K retires.
//
// An incomplete set found at a number other than 1 (only moving sets by hand puts one there)
// is kept and moved like any other set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "ui/form/context.h"

namespace keldara {

// The marker of an incomplete set, in the set's own folder. Hidden (a leading dot) and outside
// SysFiles, CustomFiles and CustomFolders, so the restore never lists it.
inline constexpr std::string_view kIncompleteMarker = ".keldara_incomplete";
// A new set while it is made ready, in the destination; renamed to "Backup 1" once it holds
// the marker.
inline constexpr std::string_view kNewSetFolder = ".keldara_new_set";
// The record of a complete set: from when on the run that finished it was looking at the
// sources (set_reuse.h). Hidden, in the set's own folder, written as the run's last step but
// one (before the marker goes); sets of earlier versions have none.
inline constexpr std::string_view kInLineRecord = ".keldara_in_line";
// A set on its way out, in the destination; deleted right after the rename.
inline constexpr std::string_view kRetiredSetFolder = ".keldara_retired_set";

// "Backup", one blank and the number in decimal without leading zeros: "Backup 12".
std::string BackupSetName(std::uint64_t number);

// The number of a folder name written as BackupSetName writes it. "backup 2" counts (names
// match without case on this file system) but "Backup 02", "Backup 0" and "Backup  2" do not:
// a rename of set 2 would never reach them. nullopt for every other name.
std::optional<std::uint64_t> ParseBackupSetName(std::string_view name);

// The number of a name made of `prefix` (matched without case) and a number written as
// BackupSetName writes it; nullopt for every other name. The rule of every numbered folder.
std::optional<std::uint64_t> ParseNumberedName(std::string_view prefix, std::string_view name);

// The keep count's value when the text is a number: blanks aside, an optional sign, decimal
// digits with at most one decimal point and an optional exponent ("3", " 3 ", "-5", "2.5",
// ".5", "1e2"). nullopt for anything else, "" included. Values beyond a double's range come
// back as infinity or zero.
std::optional<double> ParseKeepCount(std::string_view text);

// How many sets a keep count keeps: the number's value, so "03", "+3", "3.0", " 3 " and "3e0"
// all keep 3; a count of 1 or less keeps 1 (the one new set replaces "Backup 1"); a count too
// large to count up to keeps as many sets as there can be. nullopt when the text is not a
// number or not a whole number ("2.5"): the run is refused.
std::optional<std::uint64_t> SetsToKeep(std::string_view text);

// `folder` with "\" appended when it does not end with one ("" becomes "\").
std::string WithClosingBackslash(std::string_view folder);

// One numbered set found in the destination.
struct FoundSet {
  std::uint64_t number = 0;
  bool complete = true;
  // False when the set's folder cannot be read (the disk gives an I/O error for it): it is
  // never complete, never retired, replaced or reused, only moved up (see PlanRotation).
  bool readable = true;
  bool operator==(const FoundSet&) const = default;
};

// What the destination holds, as the rotation sees it.
struct Destination {
  std::vector<FoundSet> sets;             // in no particular order
  std::vector<std::string> leftovers;     // working folders of an earlier run (their names)
  std::vector<std::string> unreadable{};  // the sets that cannot be read, as Windows paths
};

// What a rotation does, decided from a Destination before anything is changed.
struct RotationPlan {
  // Which of the sets that go is reused as the new "Backup 1".
  enum class Reuse {
    kNone,      // none goes (the new set is made empty)
    kLeftover,  // the working folder kNewSetFolder of a killed run
    kFirst,     // the incomplete "Backup 1"
    kRetired,   // set K
  };
  std::vector<std::string> leftovers;   // deleted first
  bool replace_incomplete = false;      // the incomplete "Backup 1" goes
  std::optional<std::uint64_t> retire;  // the oldest set kept goes (set K)
  std::vector<std::uint64_t> move_up;   // each moves up by one number, in this order
  Reuse reuse = Reuse::kNone;
  bool operator==(const RotationPlan&) const = default;
};

// The rules in the header comment. REQUIRES: keep >= 1.
RotationPlan PlanRotation(const Destination& destination, std::uint64_t keep);

// True when the set at `set` (a Windows path, with or without a closing backslash) holds no
// incomplete marker: a set of an earlier version, or one whose run ended without a failure.
// False when the marker is there. A marker that cannot be looked at counts as absent, so that
// the rotation never takes a set for a replaceable one by mistake. For the restore page, which
// says so when the chosen set is incomplete.
bool IsSetComplete(Context& ctx, std::string_view set);

// Marks the set or working folder `folder` incomplete with this run's marker: it records from
// when on this run looks at the sources, so it is written before the run copies anything into
// the set (set_reuse.h). Atomic.
Status MarkSetIncomplete(Context& ctx, std::string_view folder);

// Marks the set complete: records in kInLineRecord the moment its marker names, then removes
// the marker. A marker that names none (made by an earlier version) leaves no record.
Status MarkSetComplete(Context& ctx, std::string_view set);

// The moment a marker or an in-line record names, from its text.
std::optional<std::int64_t> InLineMomentOf(std::string_view text);
// The moment a marker written now claims the copies in line from: the host's clock less the
// margin for the file systems' coarser clocks (platform/copy/saved_copy.h).
std::int64_t InLineMomentNow(const Host& host);

// What the restore page shows under the chosen set: "" for a complete set or a path that is no
// set, else kIncompleteSetNote.
std::string SetCompletenessNote(Context& ctx, std::string_view set);
inline constexpr std::string_view kIncompleteSetNote =
    "This backup set is incomplete: the run that made it did not finish. Some files may be missing or cut "
    "short.";

// Lists the numbered sets and the working folders under `destination` (with its closing
// backslash). A destination that does not exist holds nothing; one that cannot be listed is
// the listing's error.
Result<Destination> ListDestination(Context& ctx, std::string_view destination);

// The folder of the set `plan` reuses, under `destination` (with its closing backslash); ""
// when it reuses none.
std::string ReusedSetFolder(std::string_view destination, const RotationPlan& plan);

// Carries out `plan` under `destination`. Deleting a leftover or a retired set may fail and is
// passed over (the space stays taken; the next run tries again). A retirement, the marking or
// renaming of the set reused, or a move that fails stops the rotation there with the error:
// the sets stay where they are, and "Backup 1" stays in place, which the caller checks before
// it makes the new set.
Status ApplyRotation(Context& ctx, std::string_view destination, const RotationPlan& plan);

}  // namespace keldara
