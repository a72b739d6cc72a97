#include "backup/file_operations.h"

#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/dialogs/dialog_port.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

// Characters as the program counts them: UTF-8 continuation bytes do not start one.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

BusyCursor::BusyCursor(DialogPort& dialogs) : dialogs_(dialogs) {
  dialogs_.set_busy_cursor(true);
}

BusyCursor::~BusyCursor() {
  dialogs_.set_busy_cursor(false);
}

void CopyItem(Context& ctx, std::string_view source, std::string_view target) {
  BusyCursor busy(ctx.dialogs);
  if (ctx.bring_in_line != nullptr) {
    ctx.host.bring_in_line(source, target, ctx.dialogs, *ctx.bring_in_line, ctx.copy_observer)
        .throw_if_error();
  } else {
    ctx.host.shell_copy(source, target, ctx.dialogs, ctx.copy_observer).throw_if_error();
  }
}

bool FileExists(Context& ctx, std::string_view path) {
  try {
    auto found = ctx.host.find(path, ListFilter::kFiles);
    return found.ok() && !found.value().empty() && !found.value().front().name.empty();
  } catch (...) {
    return false;
  }
}

std::string GetWindowsFolder(Context& ctx) {
  try {
    const std::string system = ctx.host.system_folder();
    const auto at = system.find("\\SYSTEM");
    std::string_view windows = system;
    if (at != std::string::npos) {
      windows = windows.substr(0, at);
    } else {
      // Without "\SYSTEM" in exactly that case the callers still need the folder above the
      // system folder, which is where the Windows folder's files lie.
      const auto split = split_at_last_separator(windows, PathSeparators::kBackslash);
      windows = split ? split->parent : std::string_view();
    }
    return std::string(trim_blanks(windows));
  } catch (...) {
    return {};
  }
}

std::string FilenameFromPath(std::string_view path) {
  // Positions and the length are 16-bit counters.
  if (character_count(path) > 32767) {
    throw Error(error_number::kFilenameFromPath, "Application-defined or object-defined error",
                "FilenameFromPath");
  }
  const auto split = split_at_last_separator(path, PathSeparators::kBackslash);
  return split ? std::string(split->last) : std::string();
}

}  // namespace keldara
