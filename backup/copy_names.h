#pragma once
// The names under which the custom passes save the checked entries of a list, and which
// entries they cannot save.
//
// An entry is saved under the last component of its path, as sets have always held it, and
// that name is its key in the set's index file, whose value is the path. That name is not used
// when it cannot serve as the key of that one entry:
//   - two checked entries of different paths share it, compared as the index compares keys
//     (without case, blanks around trimmed): C:\A\notes.txt and C:\B\NOTES.TXT, or two folders
//     called Reports;
//   - the index cannot hold it as a key: '=' in it, a leading '[' or ';', a line break, or
//     nothing but blanks; or it holds a '/', which the host takes as a separator;
//   - it is "info.ini" or "Count", the index file itself and the key the pass writes last.
// Such an entry is saved under a name made from its own: characters the index refuses become
// '_', and " (2)", " (3)", ... goes before the extension until the name is free, never taking
// the last name of another checked entry. Every entry of a clash gets such a name, so a reader
// that finds copies by the last name of their path (as every restore before this one does)
// finds none for them and says so, instead of putting one entry's content in the other's place.
//
// The index file reads a value back only as written when it has no blanks around it, no line
// break and at most 259 characters; a path the index could not give back that way cannot be
// restored, and is not copied but reported.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace keldara {

class CheckList;

struct CopyPlan {
  enum class Kind {
    kCopy,          // copy `origin` to `name` and record it under `name`
    kNoName,        // the path ends without a name (a drive's root, "C:\Docs\..")
    kUnrecordable,  // the index could not give the path back
    kFailed,        // taking the name failed with `failure` (FilenameFromPath's 999)
  };
  Kind kind = Kind::kCopy;
  std::string name;
  std::string origin;
  std::optional<Error> failure;
};

// The plan for every entry of `list`, by index; nullopt for an entry that is not checked.
std::vector<std::optional<CopyPlan>> PlanCopies(const CheckList& list);

}  // namespace keldara
