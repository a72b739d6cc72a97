#pragma once
// The start procedure: "/s" in the arguments selects the unattended run.

#include "ui/form/context.h"

namespace keldara {

// True when the argument text holds "/s" (case-sensitive) anywhere.
bool IsUnattended(const std::string& arguments);

// The unattended run: load the window hidden, test the schedule, perhaps back up, write the
// counter, unload. Shows only the message boxes the run itself needs.
void RunUnattended(Context& ctx);

}  // namespace keldara
