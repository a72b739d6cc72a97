#pragma once
// The walk of the shell copy over host paths that are already resolved: what shell_copy does
// once the Windows texts are mapped (behaviour in shell_copy.h). One TreeCopier per call
// keeps the host paths of the entry in work as strings that grow by a name on the way down
// and shrink on the way up, so a tree of any size costs a few buffers, one open folder per
// level and the names of merged target folders.

#include <filesystem>
#include <string_view>

#include "platform/copy/shell_copy.h"

namespace keldara {

class DialogPort;

// Copies `source` to `target` (or into it, when it is a folder). `source_text` is the Windows
// path the caller gave; the windows name items by it. Throws only std::bad_alloc.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
               std::string_view source_text, DialogPort& dialogs, const ShellCopyOptions& options);

// The shell's error window about `item`: "Cannot copy <item>: <reason>.", where the reason is
// the description of `number` unless a more telling one is given.
// `stops`: the copy ends with this window (ShellError::stops_copy).
void show_copy_error(DialogPort& dialogs, std::string_view item, int number, std::string_view reason = {},
                     bool stops = false);

// The same window about a source that is not there at all (ShellError::source_missing).
void show_missing_source(DialogPort& dialogs, std::string_view item, int number);

}  // namespace keldara
