#pragma once
// The numbered backup sets under the destination: "Backup 1" is the newest, a higher number is
// an older set. Every set name the program builds or recognises comes from here, together with
// the keep-count test and the arithmetic of the rotation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldara {

// "Backup", one blank and the number in decimal without leading zeros: "Backup 12".
std::string BackupSetName(std::uint64_t number);

// The number of a folder name written as BackupSetName writes it. "backup 2" counts (names
// match without case on this file system) but "Backup 02", "Backup 0" and "Backup  2" do not:
// a rename of set 2 would never reach them. nullopt for every other name.
std::optional<std::uint64_t> ParseBackupSetName(std::string_view name);

// The keep count's value when the text is a number: blanks aside, an optional sign, decimal
// digits with at most one decimal point and an optional exponent ("3", " 3 ", "-5", "2.5",
// ".5", "1e2"). nullopt for anything else, "" included. Values beyond a double's range come
// back as infinity or zero.
std::optional<double> ParseKeepCount(std::string_view text);

// The name of the oldest set kept, which a rotation deletes: built from the field's text with
// its blanks trimmed, not from the value, so "03" names "Backup 03"; "Backup 1" when the value
// is 0 or less.
std::string OldestSetName(std::string_view keep_text, double keep);

// The highest set number a rotation moves up: keep - 1 rounded to the nearest whole number, a
// half to the even one (keep 3.5 gives 2, keep 4.5 gives 4). Nothing moves when it is below 1.
double HighestSetToMove(double keep);

// `folder` with "\" appended when it does not end with one ("" becomes "\").
std::string WithClosingBackslash(std::string_view folder);

}  // namespace keldara
