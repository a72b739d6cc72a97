/*
 * Runs the tree copy and turns an allocation failure anywhere in it into an out-of-memory Status;
 * any other exception passes through unchanged.
 */
#include "platform/copy/shell_copy.h"

#include <new>

#include "platform/base/error.h"
#include "platform/copy/tree_copier.h"

namespace keldara {

Status shell_copy_paths(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string_view source_text, DialogPort& dialogs, const ShellCopyOptions& options) {
  try {
    copy_tree(source, target, source_text, dialogs, options);
    return Status::success();
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

}  // namespace keldara
