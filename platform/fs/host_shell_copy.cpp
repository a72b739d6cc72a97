#include "platform/fs/host_shell_copy.h"

#include <fcntl.h>

#include <cerrno>
#include <new>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/copy/copy_fs.h"
#include "platform/copy/tree_copier.h"
#include "platform/fs/host.h"
#include "platform/fs/wine_prefix.h"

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
      // An unmapped drive holds nothing to copy; a name the host cannot hold is a fault.
      if (source_path.error().number() == error_number::kPathNotFound) {
        show_missing_source(dialogs, source, error_number::kPathNotFound);
        // As for any source that is not there: an old copy brought in line with nothing goes.
        if (options.bring_in_line != nullptr) {
          if (auto old = host.resolve(target); old.ok()) {
            int error = 0;
            copying::remove_tree_at(AT_FDCWD, old.value().c_str(), error);
            if (error != 0 && error != ENOENT)
              show_copy_error(dialogs, target, Error::number_for_errno(error));
          }
        }
      } else {
        show_copy_error(dialogs, source, source_path.error().number());
      }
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
    // A Wine user folder may be the home folder itself, which holds the prefix and so the
    // backup sets: it is copied without them rather than not at all.
    if (const std::string left_out = host.copies_leave_out();
        !left_out.empty() && leads_through_wine_user_folder(host, source)) {
      if (auto left_out_path = host.resolve(left_out); left_out_path.ok()) {
        ShellCopyOptions leaving = options;
        leaving.leave_out = std::move(left_out_path).value();
        leaving.leave_out_text = left_out;
        return shell_copy_paths(source_path.value(), to, source, dialogs, leaving);
      }
    }
    return shell_copy_paths(source_path.value(), to, source, dialogs, options);
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

}  // namespace keldara
