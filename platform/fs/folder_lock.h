#pragma once
// An advisory lock on a folder, shared by every process of this machine: what keeps two
// backup runs (the window's and an unattended one, or two unattended ones) from working on the
// same destination at once (Host::lock_folder offers it on Windows paths).
//
// The lock is flock(2) on the folder itself, so it belongs to the folder and not to its name:
// two paths that reach one folder (a drive letter and Z:, a symbolic link, a bind mount) take
// the same lock, and nothing is written into the folder for it. It is let go when the
// FolderLock is destroyed or the process ends, however it ends (a kill included). A second
// lock of the same folder in the same process is refused as well.

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/base/result.h"

namespace keldara {

class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// Locks `folder`, waiting up to `wait` while another holder has it. nullptr when the other
// holder kept it for all that time. Errors: 76 when the folder does not exist; the errno's
// number when the folder cannot be opened or its file system cannot lock.
Result<std::unique_ptr<FolderLock>> lock_host_folder(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds wait);

}  // namespace keldara
