#pragma once
// The four small file operations the backup and the restore share. Paths are Windows texts.

#include <string>
#include <string_view>

#include "ui/form/context.h"

namespace keldara {

class DialogPort;

// The hourglass for as long as it lives: put back even when the work it covers throws, so a
// failed call does not leave the hourglass up for the rest of the session.
class BusyCursor {
 public:
  explicit BusyCursor(DialogPort& dialogs);
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  DialogPort& dialogs_;
};

// Copies a file or folder tree through the shell copy (Host::shell_copy), with the busy
// cursor shown for the length of the copy. A copy the shell cannot make is shown in the
// shell's own window and is not reported; only an error in making the call is thrown (Error).
// In a run that reuses an old set (Context::bring_in_line), the copy brings the old copy at
// `target` in line instead (Host::bring_in_line), with the same windows.
void CopyItem(Context& ctx, std::string_view source, std::string_view target);

// True only for an existing ordinary file (read-only and archived ones included) matched as a
// directory listing without attribute filter matches: hidden files, system files and folders
// do not count. Wildcards in `path` act as a pattern. Never throws.
bool FileExists(Context& ctx, std::string_view path);

// The Windows folder: the system folder's text before its first "\SYSTEM" (exact case), with
// blanks trimmed, no closing backslash. Never throws.
std::string GetWindowsFolder(Context& ctx);

// The text after the last backslash of `path`; "" when there is none or the path ends with
// one. Throws error 999 (source "FilenameFromPath") for a path longer than 32,767 characters.
std::string FilenameFromPath(std::string_view path);

}  // namespace keldara
