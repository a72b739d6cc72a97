#pragma once
// EntryWalk: what the tree copier (tree_copier.cpp) and the restore's copy (restore_copy.cpp)
// do alike at every entry they copy, written once. They reach their entries in their own ways
// (the tree copier by host paths, the restore by open folders and names) and judge what is at
// the target by rules of their own; what they share is how a source entry is opened and
// checked, how a failure is shown and whether it ends the copy, how the progress window is fed
// and the totals counted, and how the bytes of a file move and a link is put in place.
//
// A copier derives from it, says how the entry in work is named (item_text) and counts its
// source by its own rules (count_source). For the copiers of this folder only.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/copy/content_checksum.h"
#include "platform/copy/copy_data.h"
#include "platform/copy/copy_fs.h"
#include "platform/copy/copy_progress.h"
#include "platform/copy/shell_copy.h"

namespace keldara {

class DialogPort;

namespace copying {

// What a folder is, whatever it is called: a link, a drive letter or a bind mount give it
// other names, never another device and inode.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

FolderId id_of(const struct stat& st);
bool contains(const std::vector<FolderId>& folders, const struct stat& st);

class EntryWalk {
 public:
  EntryWalk(const EntryWalk&) = delete;
  EntryWalk& operator=(const EntryWalk&) = delete;

 protected:
  enum class Flow { kGoOn, kStop };

  // `options` gives the progress window's title and pace, the ways data may move and the
  // write hook; it must outlive the walk.
  EntryWalk(DialogPort& dialogs, const ShellCopyOptions& options);
  virtual ~EntryWalk() = default;

  // The Windows text of the source entry in work: the windows name items by it.
  virtual std::string item_text() const = 0;
  // The items and bytes of the whole source, counted by the rules of the copy, for the
  // progress window's totals. False when the user pressed Cancel meanwhile.
  virtual bool count_source(std::uint64_t& items, std::uint64_t& bytes) = 0;

  // The shell's error window about the entry in work; `stops` when the copy ends with it.
  void report(int number, std::string_view reason = {}, bool stops = false);
  void report_errno(int error);
  // A failure at the target: a full disk, or a disk that failed as a whole, fails every later
  // item as well, so it ends the copy after one window, and Cancel (ECANCELED) ends it without
  // one.
  Flow target_failed(int error);
  // The folder the copy writes into, opened once: target_failed asks its file system whether
  // a write that failed with an I/O error failed for the whole disk. Set by the walk.
  void set_target_disk(Fd folder) { target_disk_ = std::move(folder); }

  // Between items: opens and updates the progress window when due, the totals counted the
  // first time. False when the user pressed Cancel.
  bool checkpoint();

  // Opens the source entry `name` of `folder` (AT_FDCWD: a path), a link at its place followed
  // only when `follow`, and reads its status from the opened descriptor, so that both speak of
  // the same entry. A failure is reported and gives an empty Fd.
  Fd open_entry(int folder, const char* name, int flags, bool follow, struct stat& st);
  // As open_entry, for a file to read: anything but a file that took its place is reported
  // and gives an empty Fd.
  Fd open_file(int folder, const char* name, bool follow, struct stat& st);
  // Whether the source folder just opened is one being copied already, met again below
  // itself (a bind mount of its own ancestor, say): it would be copied without end. Reported
  // when so. The copier keeps `open_folders_`, from the top down to the folder in work.
  bool met_again(const struct stat& st);
  // A pipe, a socket or a device in the source, reported and never opened.
  void refuse_special();

  // The hasher for the next file, emptied.
  ContentHasher& fresh_hasher();
  // Moves the bytes of `in` (status `st`) into `out`, which lies on `device`, counting them
  // on the progress window, where Cancel stops the move; with `hasher` also their checksum.
  // 0 or the errno.
  int move_data(int in, const struct stat& st, const TargetFile& out, dev_t device, ContentHasher* hasher);
  // Puts the link `points_to` with the times of `st` at `name` of `folder` (AT_FDCWD: a path)
  // in place of the file or link there, unless a folder is there (`folder_there`): that is
  // reported and stays.
  Flow put_link(int folder, const std::string& name, const std::string& points_to, const struct stat& st,
                bool folder_there);

  DialogPort& dialogs_;
  // The source folders being copied, from the top down to the one in work (met_again).
  std::vector<FolderId> open_folders_;
  DataMover mover_;
  std::optional<ContentHasher> hasher_;  // made on the first file that needs one
  CopyProgressMeter meter_;
  SourceOpener opener_;

 private:
  bool target_disk_failed(int error);

  const ShellCopyOptions& copy_options_;
  Fd target_disk_;
  bool totals_counted_ = false;
};

}  // namespace copying
}  // namespace keldara
