/*
 * Decides from stat results and a run's recorded moments whether an old copy of a file may be
 * kept, and keeps two caches that spare file system calls while a tree is brought in line.
 * SavedCopyProofOf first compares the two files, then the source's change time against the moment
 * of the run that vouches for the copy. TrustsChangeTimes and ChangeTimeTrust say, per device,
 * whether change times count at all. SeenCopies holds what an estimate saw, keyed by a pair of
 * folders, for the copy that follows.
 */
#include "platform/copy/saved_copy.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "platform/copy/copy_fs.h"

namespace keldara {

std::int64_t nanoseconds_of(const struct timespec& time) {
  // The seconds are widened to 64 bits before scaling, so 5 s and 7 ns give 5'000'000'007.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

SavedCopyProof SavedCopyProofOf(const struct stat& source, const struct stat& saved,
                                const SavedCopyEvidence& evidence) {
  constexpr SavedCopyProof kNone = SavedCopyProof::kNone;
  // Anything but two regular files is never kept, such as a folder or a link where the copy was.
  // Any mismatch from here on ends the call with kNone.
  if (!S_ISREG(source.st_mode) || !S_ISREG(saved.st_mode)) return kNone;
  // A second name (st_nlink above one) would let another set change the copy along with it.
  if (saved.st_nlink != 1 || saved.st_size != source.st_size) return kNone;
  if (nanoseconds_of(saved.st_mtim) != nanoseconds_of(source.st_mtim)) return kNone;
  if ((saved.st_mode & copying::kFileModeBits) != (source.st_mode & copying::kFileModeBits)) return kNone;
  const std::int64_t source_changed = nanoseconds_of(source.st_ctim);
  const std::int64_t saved_changed = nanoseconds_of(saved.st_ctim);
  // A copy changed at or after the unfinished run began was written or checked by that run, so
  // only that run's moment counts. With began 300 s and in_line_before 290 s, a source changed at
  // 250 s passes and one changed at 295 s fails.
  if (evidence.unfinished && saved_changed >= evidence.unfinished->began) {
    return source_changed < evidence.unfinished->in_line_before ? SavedCopyProof::kUnfinishedRun : kNone;
  }
  // Older copies fall back to the recorded run, but one changed after that run completed was
  // touched since and is refused.
  if (evidence.completed && saved_changed > *evidence.completed) return kNone;
  return UnchangedSinceRecordedRun(source_changed, evidence) ? SavedCopyProof::kRecordedRun : kNone;
}

bool UnchangedSinceRecordedRun(std::int64_t source_changed, const SavedCopyEvidence& evidence) {
  // The comparison is strict: a source changed exactly at the moment may have changed after the
  // run looked. With no recorded moment nothing passes.
  return evidence.in_line_before && source_changed < *evidence.in_line_before;
}

bool TrustsChangeTimes(long magic) {
  // Local file systems whose inodes carry a change time the kernel sets from its own clock.
  static constexpr unsigned long kTrusted[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0xF2F52010,  // f2fs
      0x2FC12FC1,  // zfs
      0xCA451A4E,  // bcachefs
      0x794C7630,  // overlayfs (its upper and lower layers are local)
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
      0x3434,      // nilfs2
  };
  // statfs may give f_type sign-extended in a long; keeping the low 32 bits lets types with the
  // top bit set still match the table.
  const auto type = static_cast<unsigned long>(magic) & 0xFFFFFFFFUL;
  return std::find(std::begin(kTrusted), std::end(kTrusted), type) != std::end(kTrusted);
}

// Keeps only the fields a later keep compares or applies. as_stat rebuilds a stat with zeros
// elsewhere, which SavedCopyProofOf accepts because it reads no other fields.
SeenCopies::Status SeenCopies::Status::of(const struct stat& st) {
  return Status{st.st_mode, st.st_nlink, st.st_dev, st.st_size, st.st_atim, st.st_mtim, st.st_ctim};
}

struct stat SeenCopies::Status::as_stat() const {
  struct stat st {};
  st.st_mode = mode;
  st.st_nlink = links;
  st.st_dev = device;
  st.st_size = size;
  st.st_atim = accessed;
  st.st_mtim = modified;
  st.st_ctim = changed;
  return st;
}

bool SeenCopies::Key::operator<(const Key& other) const {
  return std::tie(source_device, source_inode, saved_device, saved_inode) <
         std::tie(other.source_device, other.source_inode, other.saved_device, other.saved_inode);
}

SeenCopies::Key SeenCopies::key_of(const struct stat& source_folder, const struct stat& saved_folder) {
  return Key{source_folder.st_dev, source_folder.st_ino, saved_folder.st_dev, saved_folder.st_ino};
}

SeenCopies::Folder& SeenCopies::notes(const struct stat& source_folder, const struct stat& saved_folder) {
  return folders_[key_of(source_folder, saved_folder)];
}

bool SeenCopies::add(Folder& folder, std::string_view name, const struct stat& source,
                     const struct stat& saved) {
  if (full()) return false;
  // insert_or_assign reports a new name through .second, so a name noted again replaces its entry
  // without raising count_. Once full, even a replacement is refused.
  if (folder.insert_or_assign(std::string(name), Seen{Status::of(source), Status::of(saved)}).second)
    ++count_;
  return true;
}

const SeenCopies::Folder* SeenCopies::folder(const struct stat& source_folder,
                                             const struct stat& saved_folder) const {
  const auto found = folders_.find(key_of(source_folder, saved_folder));
  return found == folders_.end() ? nullptr : &found->second;
}

void SeenCopies::forget(const struct stat& source_folder, const struct stat& saved_folder) {
  const auto found = folders_.find(key_of(source_folder, saved_folder));
  if (found == folders_.end()) return;
  // Lowering the count by the folder's names lets later folders be noted again once full() was
  // reached.
  count_ -= found->second.size();
  folders_.erase(found);
}

bool ChangeTimeTrust::trusts(dev_t device, int folder, const char* name) {
  // The cache is checked before anything is opened, so each device costs at most one open and one
  // fstatfs.
  for (const Known& known : known_) {
    if (known.device == device) return known.trusted;
  }
  // O_PATH with O_NOFOLLOW gives a handle on the entry itself, a link included, without opening it
  // for reading; that is enough for fstat and fstatfs.
  const int fd = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A name that cannot be opened marks the whole device untrusted for as long as this object
    // lives.
    known_.push_back({device, false});
    return false;
  }
  const bool trusted = trusts(device, fd);
  ::close(fd);
  return trusted;
}

bool ChangeTimeTrust::trusts(dev_t device, int fd) {
  for (const Known& known : known_) {
    if (known.device == device) return known.trusted;
  }
  struct stat st {};
  struct statfs fs {};
  // The fd must lie on `device` itself. A mismatch, or a failed fstat or fstatfs, counts as
  // untrusted and is remembered for `device` like any other answer.
  const bool trusted = ::fstat(fd, &st) == 0 && st.st_dev == device && ::fstatfs(fd, &fs) == 0 &&
                       TrustsChangeTimes(static_cast<long>(fs.f_type));
  known_.push_back({device, trusted});
  return trusted;
}

}  // namespace keldara
