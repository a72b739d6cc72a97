#pragma once
// Checking a backup set against its record (set_record.h): every file the record names is read
// back whole and must give the size and checksum the backup run recorded; every file of the set
// must be one the record names. A set proves itself so, on demand ("keldara /verify", the
// Restore page's Verify button), long after it was made.
//
// Only complete sets with a record of checksums are checked. A check never writes into a set,
// except what it found into kVerifiedRecord beside the set's record (atomically), which the
// Restore page shows without reading any copy. A run that reuses the set removes that file
// with everything else the new set would not hold.
//
// kVerifiedRecord, text:
//   Keldara verification 1
//   record <the "made" moment of the record it checked>
//   at <nanoseconds since 1970>
//   files <number> bytes <number> findings <number>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form/context.h"

namespace keldara {

inline constexpr std::string_view kVerifiedRecord = ".keldara_verified";

// Something a check found wrong with one item of a set.
struct VerifyFinding {
  enum class Kind {
    kChanged,      // its bytes or its size are not what the run saved (or it is no file now)
    kMissing,      // the record names it, the set lacks it
    kUnreadable,   // it could not be read (error)
    kNotInRecord,  // the set holds it, the record does not name it
  };
  Kind kind = Kind::kChanged;
  std::string item;  // the path below the set
  int error = 0;     // kUnreadable: the errno
};

struct SetVerification {
  enum class Result {
    kVerified,          // every file read back as saved, nothing more in the set
    kDamaged,           // findings, or a record that cannot be read whole
    kIncomplete,        // the run that made the set did not finish; not checked
    kNotVerifiable,     // made by an earlier version (no record of checksums); not checked
    kNoSet,             // no set at that path
    kCancelled,         // the user stopped the check
    kBusy,              // a backup run held the set's destination for all of kDestinationLockWait
    kRecordUnreadable,  // the record is there but the disk would not give it (record_error)
  };
  Result result = Result::kNoSet;
  std::uint64_t files = 0;      // files read back
  std::uint64_t leftovers = 0;  // temporary files of the program's own writes, passed over
  std::uint64_t bytes = 0;      // bytes read back
  double seconds = 0;
  std::vector<VerifyFinding> findings;
  bool record_unreadable = false;  // kDamaged: the record itself is damaged
  int record_error = 0;            // kRecordUnreadable: the error number of the read
};

// Checks the set at `set` (a Windows path), showing the progress window on long work as the
// copy does (title "Verifying..."), and records the result in the set when it checked it whole.
// It holds the lock of the set's destination (the folder above it) meanwhile, as a backup run
// does, so that no run moves the set away under the check and no check reads a set half-moved.
SetVerification VerifySet(Context& ctx, std::string_view set);

// The text that tells a check's result, for the console and for the window's box: one line for
// a set that verified or could not be checked, else a line and the findings, one a line.
std::string VerificationText(std::string_view set, const SetVerification& verification);

// What the Restore page says about a set, from its files alone (no copy is read).
struct SetState {
  enum class Kind { kNoSet, kIncomplete, kNotVerifiable, kRecordDamaged, kRecorded };
  Kind kind = Kind::kNoSet;
  std::int64_t made_ns = 0;
  std::uint64_t items = 0;  // entries of the record
  struct Check {
    std::int64_t at_ns = 0;
    std::uint64_t files = 0;
    std::uint64_t findings = 0;
  };
  std::optional<Check> last_check;  // of this very record
};
SetState ReadSetState(Context& ctx, std::string_view set);
// One or two sentences: "Made 13.12.2026 14:02, 1,204 items. Last verified 14.12.2026 09:10:
// all intact." "" for kNoSet.
std::string SetStateLine(const SetState& state);

// The newest complete set under `destination` (with its closing backslash): its number and
// when it was made (its record's moment, else its folder's modification time). nullopt when
// there is none.
struct LastCompleteSet {
  std::uint64_t number = 0;
  std::int64_t made_ns = 0;
};
std::optional<LastCompleteSet> FindLastCompleteSet(Context& ctx, std::string_view destination);
// "Last complete backup: Backup 1, 13.12.2026 14:02", or "No complete backup yet".
std::string LastCompleteSetLine(const std::optional<LastCompleteSet>& last);

}  // namespace keldara
