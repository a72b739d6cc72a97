#pragma once
// "keldara /verify": reads every complete backup set back and holds it against its record
// (backup/set_verify.h), without a window. With a set named after it
// (keldara /verify "C:\Backup\Backup 2") only that set; else every complete set under the
// destination of the settings the program loads at its start. One report a set, on `out`.
//
// "/s" anywhere in the arguments still makes the unattended run (start/main.h): that rule
// comes first, so a set is named with backslashes ("C:\sets\Backup 1", not "C:/sets/...").

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "ui/form/context.h"

namespace keldara {

// The set named after "/verify" ("" for every set) when the arguments ask for a check; "/verify"
// is the first word, in any case, and quotes around the set are taken off. nullopt otherwise.
std::optional<std::string> VerifyRequest(std::string_view arguments);

// Checks, reports on `out` and returns the exit status (exit_status in main.h): kOk when every
// set checked verified, kDamaged when any set holds an item that is changed, missing,
// unreadable or not in its record (or its record is damaged), kNotVerified when nothing was
// damaged but something could not be checked (no complete set, a set named that is no
// complete set or has no checksums, Cancel). Never throws.
int RunVerify(Context& ctx, std::string_view set, std::ostream& out);

}  // namespace keldara
