#pragma once
// The items saved in one folder of a backup set (CustomFiles or CustomFolders) and their
// origins, as the set's index file records them. Shared by the restore lists, which show the
// origins, and the restore, which finds the saved copy of an origin again.

#include <string>
#include <unordered_map>
#include <vector>

#include "ui/form/context.h"

namespace keldara {

class Host;

enum class SavedKind { kFiles, kFolders };

// The names of the saved files (or folders) in `folder`, in byte order so that a set lists the
// same way whatever order the file system keeps. Hidden and system entries count, and so does
// a link to a file (the restore refuses it with a message of its own); the index file
// "info.ini", in exactly that spelling, does not. A folder that is missing or cannot be listed
// has no names.
std::vector<std::string> saved_names(const Host& host, const std::string& folder, SavedKind kind);

// The saved name of each origin that the index of `folder` records for a saved item, by the
// origin's exact text; the first name in byte order where two record the same origin.
// A set saves an item under the last name of its origin unless two items share that name or
// the index cannot hold it as a key; this finds the others. Never throws but for memory.
std::unordered_map<std::string, std::string> saved_names_by_origin(Context& ctx, const std::string& folder,
                                                                   SavedKind kind);

}  // namespace keldara
