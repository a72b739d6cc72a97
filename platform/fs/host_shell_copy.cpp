#include "platform/fs/host_shell_copy.h"

#include <new>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/copy/tree_copier.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr char kReasonWholeDrive[] = "A whole drive cannot be copied as one item";

// "C:", "C:\" or "\": a drive's root, which has no name of its own to copy it under.
bool is_whole_drive(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return text.empty() || (text.size() == 2 && text[1] == ':');
}

bool ends_with_separator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

}  // namespace

Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs) {
  return shell_copy(host, source, target, dialogs, ShellCopyOptions{});
}

Status shell_copy(const Host& host, std::string_view source, std::string_view target, DialogPort& dialogs,
                  const ShellCopyOptions& options) {
  try {
    // An empty text would name the process's current folder, which nobody means to copy.
    if (trim_blanks(source).empty() || trim_blanks(target).empty()) {
      show_copy_error(dialogs, source, error_number::kBadFileName);
      return Status::success();
    }
    if (is_whole_drive(source)) {
      show_copy_error(dialogs, source, error_number::kBadFileName, kReasonWholeDrive);
      return Status::success();
    }
    auto source_path = host.resolve(source);
    if (!source_path.ok()) {
      show_copy_error(dialogs, source, source_path.error().number());
      return Status::success();
    }
    auto target_path = host.resolve(target);
    if (!target_path.ok()) {
      show_copy_error(dialogs, source, target_path.error().number());
      return Status::success();
    }
    // The resolution drops empty components, and with them a closing backslash; the copy
    // needs it ("C:\New\" is a folder to copy into), so it goes on as a closing "/".
    std::filesystem::path to = std::move(target_path).value();
    if (ends_with_separator(target)) to += '/';
    return shell_copy_paths(source_path.value(), to, source, dialogs, options);
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

}  // namespace keldara
