/*
 * Recognizes a "/verify" request in the arguments and checks backup sets without a window.
 * VerifyRequest decides whether the arguments ask for a check and which set they name. RunVerify
 * then checks either that one path or every complete set under the loaded destination, in
 * set-number order, reports each set on `out` and folds the results into one exit status.
 */
#include "start/verify_run.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/set_verify.h"
#include "platform/base/text.h"
#include "settings/settings_file.h"
#include "start/caught_error.h"
#include "start/main.h"
#include "ui/form/frm_main.h"

namespace keldara {
namespace {

constexpr std::string_view kVerifyWord = "/verify";

}  // namespace

std::optional<std::string> VerifyRequest(std::string_view arguments) {
  // For example, "  /VERIFY \"C:\Backup\Backup 2\" " gives "C:\Backup\Backup 2", and "/verify"
  // alone gives "", meaning every set.
  arguments = trim_whitespace(arguments);
  if (arguments.size() < kVerifyWord.size() ||
      !equal_ignoring_case(arguments.substr(0, kVerifyWord.size()), kVerifyWord)) {
    return std::nullopt;
  }
  std::string_view set = arguments.substr(kVerifyWord.size());
  // "/verifyX" is another word.
  if (!set.empty() && !is_space_or_tab(set.front())) return std::nullopt;
  set = trim_whitespace(set);
  // Only a matching pair is removed; a lone quote character stays part of the name.
  if (set.size() >= 2 && set.front() == '"' && set.back() == '"') set = set.substr(1, set.size() - 2);
  return std::string(set);
}

int RunVerify(Context& ctx, std::string_view named, std::ostream& out) {
  try {
    std::vector<std::string> sets;
    bool unchecked = false;
    if (!named.empty()) {
      // Trailing backslashes are dropped, so "C:\sets\Backup 1\" becomes "C:\sets\Backup 1"; a
      // lone "\" is kept because at least one character always remains.
      std::string set(named);
      while (set.size() > 1 && set.back() == '\\') set.pop_back();
      sets.push_back(std::move(set));
    } else {
      // The settings in use give the destination, as for the unattended run; nothing is saved.
      Form_Load(ctx);
      // The closing backslash lets the set name be appended directly below.
      const std::string destination = WithClosingBackslash(ctx.form.txtDestination.text());
      auto listed = ListDestination(ctx, destination);
      if (!listed.ok()) {
        out << destination << ": the backup sets cannot be read (" << listed.error().description() << ").\n";
        // An unreadable destination counts as nothing checked, not as a failed run.
        return exit_status::kNotVerified;
      }
      std::vector<FoundSet> found = listed.value().sets;
      // Sorting by number makes the reports come out in set order, whatever order the listing
      // gave.
      std::sort(found.begin(), found.end(),
                [](const FoundSet& a, const FoundSet& b) { return a.number < b.number; });
      for (const FoundSet& set : found) {
        const std::string path = destination + BackupSetName(set.number);
        // Only complete sets count; an incomplete one is named so that it is not taken for checked.
        if (!set.complete) {
          out << path << ": incomplete: the run that made it did not finish; not verified.\n";
          continue;
        }
        sets.push_back(path);
      }
      if (sets.empty()) {
        out << destination << ": no complete backup set to verify.\n";
        return exit_status::kNotVerified;
      }
    }
    bool damaged = false;
    for (const std::string& set : sets) {
      const SetVerification verification = VerifySet(ctx, set);
      // Flushing shows each report as soon as its set is done, since a long check may run for a
      // while.
      out << VerificationText(set, verification) << "\n" << std::flush;
      // Damage outranks everything else, so one damaged set gives kDamaged even if later sets
      // verified or the user cancelled.
      damaged = damaged || verification.result == SetVerification::Result::kDamaged;
      unchecked = unchecked || verification.result != SetVerification::Result::kVerified;
      // After Cancel the remaining sets are neither checked nor reported; unchecked is already
      // true at this point.
      if (verification.result == SetVerification::Result::kCancelled) break;
    }
    if (damaged) return exit_status::kDamaged;
    return unchecked ? exit_status::kNotVerified : exit_status::kOk;
  } catch (...) {
    const Error error = CaughtError();
    out << "keldara: the backup sets could not be verified: error " << error.number() << ": "
        << error.description() << "\n";
    return exit_status::kFailed;
  }
}

}  // namespace keldara
