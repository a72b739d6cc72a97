#pragma once

#include "ui/form/context.h"

namespace keldara {

// Copies the saved system files of the set named by txtRestore back over the machine's,
// each keeping the attributes it had; Abort/Retry/Ignore on failures.
void RestoreSystemFiles(Context& ctx);

}  // namespace keldara
