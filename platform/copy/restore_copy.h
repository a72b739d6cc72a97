#pragma once
// The restore's copy on Windows path texts, as Host::restore_copy offers it (contract in
// platform/fs/host.h; platform/fs/host_restore_copy.h runs it on a Host). The backup may read
// through links, as the shell copy does: it only reads what the user listed. The restore
// writes, from a set that may have been changed by anyone, to places that set names; so it
// reaches both sides one component at a time through open folders, never by a path text the
// kernel would resolve again (beneath.h).
//
// What a caller can rely on, beyond host.h:
//   - The set's folder is resolved as any path (its links are the user's own); below it, the
//     saved entry and everything in it are opened without following a link. A saved entry that
//     is a link, or lies below one ("CustomFiles" itself a link), is refused unread.
//   - The target's text is taken from the root of the drive it names ("\..." is drive C:),
//     "." and ".." applied to the text first, so ".." stops at the drive's root. A link on the
//     way, the target itself included, is followed only while where it leads stays below that
//     root (an absolute link must name a path below the root's own host path); else refused.
//   - The copy goes to exactly the target: a saved file replaces the file there, a saved
//     folder is merged into the folder there (saved files replace theirs, other files stay).
//   - Below the target, links are never followed: a saved file or link replaces a file or
//     link, a saved folder merges into a folder; a file or link where a saved folder goes, or a
//     folder where a saved file or link goes, is reported and skipped.
//   - Files are written beside their target and renamed over it, so a failure leaves the old
//     file whole; attributes, modes and times go with every file, link and folder made, as in
//     the shell copy (shell_copy.h); folders that were there keep their own, and a read-only
//     one takes files all the same.
//   - Failures of single items go to dialogs.shell_error; a full disk ends the copy; Cancel in
//     the progress window ends it without a window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/copy/beneath.h"
#include "platform/copy/restore_types.h"
#include "platform/copy/shell_copy.h"

namespace keldara {

class DialogPort;

// The little the restore's copy asks of the host beyond its file systems: where the Windows
// texts it is given lie, and the ways out of a drive that the drive's own layout makes.
class RestoreDrives {
 public:
  virtual ~RestoreDrives() = default;
  // The host path of a Windows path, as Host::resolve gives it (error numbers included).
  virtual Result<std::filesystem::path> resolve(std::string_view windows_path) const = 0;
  // The way out of the drive whose root folder has the host path `root_path` (as resolve gave
  // it) that the drive's own layout makes (beneath.h); nullopt where every link that leaves
  // the drive is refused.
  virtual std::optional<WayOut> way_out_of(const std::string& root_path) const = 0;
};

// `copy_options` tunes the progress window and holds the test hooks, as for the shell copy.
Result<RestoreOutcome> restore_copy(const RestoreDrives& drives, std::string_view set, std::string_view item,
                                    std::string_view target, DialogPort& dialogs,
                                    const RestoreOptions& options, const ShellCopyOptions& copy_options = {});

// Host::remove_brought_back on this host's file systems.
Result<Removal> remove_brought_back(const RestoreDrives& drives, std::string_view target,
                                    const ExpectedFile& expected);

}  // namespace keldara
