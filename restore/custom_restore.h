#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "restore/saved_items.h"
#include "ui/form/context.h"

namespace keldara {

// Copy the checked entries of lstRestoreFiles / lstRestoreFolders back from the set named by
// txtRestore to the paths they show.
void RestoreCustomFiles(Context& ctx);
void RestoreCustomFolders(Context& ctx);

// A checked entry the restore would put back: its origin and its saved copy below the set
// ("CustomFiles\a.txt").
struct CustomItemToRestore {
  std::string target;
  std::string saved;
};
// The checked entries of the list of `kind` that the restore from the set at `set` would put
// back, in list order; entries it would refuse (no name, a path inside the set) are left out.
std::vector<CustomItemToRestore> CustomItemsToRestore(Context& ctx, std::string_view set, SavedKind kind);

}  // namespace keldara
