#pragma once
// Changes to folders that reach the disk in an order a power cut cannot turn into damage.
//
// A journaling file system (ext4, XFS, Btrfs) keeps its own structures whole whatever moment
// the power goes; only what the program says is done needs a flush there. FAT and exFAT keep
// no journal, and the kernel writes their allocation table and their folders' blocks apart, in
// whatever order its write-back picks (block order, in one pass: the table first). Measured by
// cutting a guest's power on the kernel's FAT driver:
//   - A rename writes the entry's new name with start cluster 0; the real start cluster reaches
//     the disk only when the renamed file or folder's own inode is written. A folder renamed
//     and not synced points at the root after a cut, its clusters orphaned.
//   - A file that loses its last name (unlinked, or replaced by a rename over it) has its
//     clusters freed in the table when its inode goes, which is at once; the table can reach
//     the disk before the folder block whose entry still names those clusters. After a cut
//     that entry names free clusters: reading it is an I/O error, deleting it frees them again
//     (the kernel then calls the disk damaged and remounts it read-only), and a new file that
//     got them is cross-linked with it.
//   - A new folder's entry can reach the disk before the folder's own first cluster.
// So on such a disk: a renamed entry is synced itself, then its folder; a file or folder that
// loses its last name is held open (which keeps its clusters) until the folder block without
// its entry is on the disk, and only then let go; a new folder's parent is synced at once.
// None of this costs anything on the other file systems, where the calls below are the plain
// ones plus the folder flush their callers ask for.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/copy/copy_fs.h"

namespace keldara {

// Whether the file system of the open file or folder `fd` writes its allocation table and its
// folders without order (FAT, exFAT). False when it cannot be told.
bool writes_without_order(int fd);

// fsync of the folder that holds `name` of `folder` (a descriptor, or AT_FDCWD with a path).
// 0 or the errno.
int sync_folder_of(int folder, const std::string& name);

// Renames `from` of `from_folder` to `to` of `to_folder` (descriptors, or AT_FDCWD with paths)
// with `flags` as renameat2 takes them, and makes it durable: the renamed entry is synced
// itself, then the folder it went into and the one it left. 0 or the errno of the rename;
// a failed flush after a rename that happened is the flush's errno.
int rename_durably(int from_folder, const std::string& from, int to_folder, const std::string& to,
                   unsigned flags = 0);

// Unlinks the file or link `name` of `folder` and makes it durable (the folder synced), holding
// the file open meanwhile where the disk needs it (above). 0 or the errno of the unlink.
int unlink_durably(int folder, const std::string& name);

// Makes the folder `name` of `folder` with `mode`; where the disk needs it, its parent is synced
// at once, so that its entry never reaches the disk ahead of its first cluster. 0 or the errno
// of mkdirat.
int make_folder_durably(int folder, const std::string& name, mode_t mode);

// Files and folders that lost their last name, held open until the folder that named them is
// on the disk (above). Only holds on a disk that needs it; elsewhere hold() just closes.
class HeldUntilSynced {
 public:
  // `folder` is the open folder whose entries are going; it must stay open while this lives.
  explicit HeldUntilSynced(int folder);
  ~HeldUntilSynced() { release(); }
  HeldUntilSynced(const HeldUntilSynced&) = delete;
  HeldUntilSynced& operator=(const HeldUntilSynced&) = delete;

  bool needed() const { return needed_; }
  bool holds() const { return !held_.empty(); }
  // Opens `name` of the folder before it is unlinked (a failure to open holds nothing).
  void hold(const std::string& name);
  // Keeps an entry already open.
  void hold(copying::Fd fd);
  // Syncs the folder, then lets every held entry go (so their clusters are freed after the
  // entries that named them are gone). 0 or the errno of the sync; nothing held, nothing done.
  int release();

 private:
  int folder_;
  bool needed_;
  std::vector<copying::Fd> held_;
};

// syncfs of the file system that holds the open file or folder `fd`: everything written to it
// is on the disk when it returns. 0 or the errno.
int sync_file_system(int fd);

}  // namespace keldara
