#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/form/context.h"

namespace keldara {

// Copies the saved system files of the set named by txtRestore back over the machine's,
// each keeping the attributes it had; Abort/Retry/Ignore on failures.
void RestoreSystemFiles(Context& ctx);

// A system file the restore would put back: where it goes and its saved copy below the set
// ("SysFiles\Msdos.bak").
struct SystemFileToRestore {
  std::string target;
  std::string saved;
};
// Every system file the restore takes, whether a set holds it or not, in its order.
std::vector<SystemFileToRestore> SystemFileTargets(Context& ctx);
// The system files whose saved copy the set at `set` holds, in the order the restore takes them.
std::vector<SystemFileToRestore> SystemFilesToRestore(Context& ctx, std::string_view set);

}  // namespace keldara
