#pragma once
// The shell copy engine behind Host::shell_copy (contract in platform/fs/host.h), on host paths
// that are already resolved; platform/fs/host_shell_copy.h maps the Windows texts first.
//
// What a caller can rely on, beyond the contract in host.h:
//   - A target that is an existing folder receives the source under the source's own name; a
//     folder of that name there (matched without case) is merged into, file by file.
//   - A target that ends in "/" is a folder to copy into even when it does not exist yet: it is
//     made, and the source goes into it under its own name ("C:\New\" keeps its backslash to
//     here, see host_shell_copy.h). Without the closing "/" a missing target is the exact path
//     the copy gets.
//   - An existing file is replaced through a temporary file in its folder and a rename, so a
//     failed copy leaves the old file whole; a new file that fails half-way is removed. The
//     first file or link the copy writes into a folder that was there before removes the
//     temporary files that writers killed half-way left in it (platform/copy/temp_file.h).
//   - Read-only, hidden, system and archive, the permission bits and the access and
//     modification times go with every file and folder the copy makes. Folders that were there
//     already keep their own. A read-only folder on the target still receives files, as on
//     Windows, where read-only does not protect a folder's content.
//   - Symbolic links inside a tree are copied as links; named pipes, sockets and devices are
//     never opened and are reported; a source that is a symbolic link is copied as what it
//     points to.
//   - A folder is never copied into itself or its own subfolders, whatever names lead there
//     (links, drive letters, bind mounts): the folders are compared by device and inode, the
//     source against the target and every folder above it before anything is made, and every
//     folder met on the way down against the folders the copy is writing into. Such a folder
//     is reported and nothing of it is copied.
//   - Single items that fail are reported through dialogs.shell_error and skipped; a full disk
//     ends the whole copy after one report. The source is never changed.
//
// Bringing an old copy in line (ShellCopyOptions::bring_in_line set): the target is the old
// copy of the source, made by an earlier copy, and afterwards holds exactly what a copy to a
// target where nothing was would make: the same names (case included), bytes, attributes,
// permission bits, times, links and empty folders. So:
//   - The target is always the exact path the copy gets, never a folder to copy into, and
//     names are matched exactly, never without regard to case.
//   - Whatever the source does not have goes, before the folder that holds it is filled: an
//     entry the source lacks, one of another kind (a file where the source has a folder), one
//     the copy would not copy (the source's pipes and devices) or could not read.
//   - A file whose old copy is current (saved_copy.h) is not copied again: it only gets the
//     source's access time when that differs. Every other file is copied as above, through a
//     temporary file that replaces the old copy, so blocks are still shared where they can be.
//   - Folders that were there get the source's attributes, permission bits and times.
//   - An old entry that cannot be removed is reported like an item that cannot be copied.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/copy/copy_data.h"
#include "platform/copy/copy_observer.h"
#include "platform/copy/saved_copy.h"

namespace keldara {

class DialogPort;

struct ShellCopyOptions {
  // How long a copy runs before its progress window opens, and how often the window is updated.
  std::chrono::steady_clock::duration progress_delay = std::chrono::seconds(1);
  std::chrono::steady_clock::duration progress_interval = std::chrono::milliseconds(250);
  // The title of the progress window.
  std::string progress_title = "Copying...";
  // The ways data may move (see copy_data.h).
  DataMoveWays data_ways;
  // Set: bring the old copy at the target in line with the source, trusting its files on this
  // evidence (see above). The evidence must outlive the copy.
  const SavedCopyEvidence* bring_in_line = nullptr;
  // Told of every file and folder put in place and of attributes the target's disk would not
  // keep (copy_observer.h); none when null. Must outlive the copy.
  CopyObserver* observer = nullptr;
  // Test hook, consulted when a source file is about to be read for its copy, with its host
  // path: a change the hook makes to it then happens while it is being copied.
  std::function<void(const std::filesystem::path& source_file)> before_read;
  // Test hook, consulted when a target file has been opened and before data goes into it, with
  // the file's host path: a non-zero errno fails the write as the file system would (a full
  // disk cannot be had cheaply otherwise).
  std::function<int(const std::filesystem::path& target_file)> fail_write;
};

// Copies `source` to `target` on host paths; `source_text` names the source in the windows the
// copy shows (the Windows path the caller gave). Failures of single items go to
// dialogs.shell_error. The Status fails only when the copy could not be prepared (7 when memory
// ran out).
Status shell_copy_paths(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string_view source_text, DialogPort& dialogs,
                        const ShellCopyOptions& options = {});

}  // namespace keldara
