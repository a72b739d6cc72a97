#pragma once
// When an old copy may stay. A copy that brings an old copy of a tree in line with its source
// (ShellCopyOptions::bring_in_line, shell_copy.h) copies a file again unless the old copy
// proves that it still holds what the source holds, on evidence that no ordinary program can
// fake:
//   - the source and the saved copy are regular files of the same size, modification time
//     (to the nanosecond) and permission bits, and the saved copy has no second name (a file
//     shared with another set would change with it);
//   - the source's change time (ctime, which the kernel sets on every change of the data, the
//     size, the times, the mode or the extended attributes, and which no program can set back)
//     lies before the moment from which the run that made or last checked the saved copy was
//     looking (SavedCopyEvidence::in_line_before): the source has not changed since that run
//     began, so the copy it made or kept is the source as it is now. A source changed while
//     it was being copied has a later change time, and is copied again next time;
//   - the source lies on a file system whose change times are kept by this machine's clock
//     (TrustsChangeTimes): FAT and exFAT keep no change time, and network and FUSE file
//     systems take theirs from another clock, so their files are always copied again.
// `in_line_before` is read from this machine's clock before the run changes anything, less
// kChangeTimeMargin: file systems stamp changes with a clock that lags by up to a tick, and
// some keep whole seconds only.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/copy/content_checksum.h"

namespace keldara {

inline constexpr std::int64_t kChangeTimeMargin = std::int64_t{2'000'000'000};

class SeenCopies;

struct SavedCopyEvidence {
  // Sources last changed before this moment (nanoseconds since 1970, this machine's clock) are
  // as the saved copies hold them. nullopt when the copies were made by a run that left no
  // such record (an earlier version): then no copy is trusted.
  std::optional<std::int64_t> in_line_before;
  // When that run ended (the saved set's clock): a saved copy changed after it was touched
  // since, by somebody else, and is not trusted.
  std::optional<std::int64_t> completed;
  // A later run that began bringing the copies in line and did not finish: the copies it wrote
  // or checked (changed at or after `began`, the saved set's clock) are in line with sources
  // last changed before its own `in_line_before`.
  struct Unfinished {
    std::int64_t began = 0;
    std::int64_t in_line_before = 0;
  };
  std::optional<Unfinished> unfinished;
  // Where the estimate of the copy (Host::size_to_bring_in_line) notes the old copies it found
  // current, for the copy that follows; null when nothing is noted.
  std::shared_ptr<SeenCopies> seen;
};

std::int64_t nanoseconds_of(const struct timespec& time);

// What proves a saved copy current, if anything: the run that made or last checked it and
// recorded so, or a later run that did not finish. Only the first leaves the saved copy as that
// run's record describes it; the second may have copied the file again since (its attributes,
// say, changed), without a record of its own.
enum class SavedCopyProof { kNone, kRecordedRun, kUnfinishedRun };

// Whether the saved copy `saved` (lstat) still holds what `source` (stat of a file on a file
// system that TrustsChangeTimes) holds, by the rules above, and on which run's word. Access
// times are not compared: a caller that keeps the copy gives it the source's.
SavedCopyProof SavedCopyProofOf(const struct stat& source, const struct stat& saved,
                                const SavedCopyEvidence& evidence);
inline bool SavedCopyIsCurrent(const struct stat& source, const struct stat& saved,
                               const SavedCopyEvidence& evidence) {
  return SavedCopyProofOf(source, saved, evidence) != SavedCopyProof::kNone;
}

// Whether a source file last changed at `source_changed` (ctime, nanoseconds) is as the run on
// record left its saved copy, leaving aside whether anybody touched that copy since (which only
// the copy's own change time tells). For estimates made without looking at the copy.
bool UnchangedSinceRecordedRun(std::int64_t source_changed, const SavedCopyEvidence& evidence);

// A saved copy as the record of its set holds it: its content and the Windows attributes of
// its source, as the run that saved it read them.
struct RecordedCopy {
  FileContent content;
  std::uint32_t attributes = 0;
  bool operator==(const RecordedCopy&) const = default;
};

// The record of the set that holds the saved copies. Where a copy is current on the word of the
// run that made that record (SavedCopyProof::kRecordedRun), the record tells what a fresh look
// at the source would: its attributes moved its change time, its content its size or times.
class SavedCopyRecord {
 public:
  virtual ~SavedCopyRecord() = default;
  // The saved copy at the host path `saved`, when the record gives it this size and
  // modification time (nanoseconds).
  virtual std::optional<RecordedCopy> recorded(std::string_view saved, std::int64_t size,
                                               std::int64_t modified_ns) const = 0;
};

// Remembers, per device, whether the file system's change times can be trusted (see above).
class ChangeTimeTrust {
 public:
  // `name` in the folder `folder` (AT_FDCWD: a path) is an entry on the device `device`; the
  // first entry asked about on a device tells for all.
  bool trusts(dev_t device, int folder, const char* name);
  // The same for the open file `fd` on `device`.
  bool trusts(dev_t device, int fd);

 private:
  struct Known {
    dev_t device;
    bool trusted;
  };
  std::vector<Known> known_;
};

// Whether the file system type `magic` (statfs f_type) keeps change times by this machine's
// clock that no program can set back.
bool TrustsChangeTimes(long magic);

// The old copies that the estimate of a copy bringing them in line found current, with what it
// saw of them and of their sources, by the folders they lie in and their names: the copy that
// follows keeps them on that look instead of looking at each again, which halves what an
// unchanged run asks the file system. That is sound because the run fixes the moment its set
// records as in_line_before before the estimate looks (backup_sets.h): a source changed after
// the look has a later change time, so the next run copies it again, as it would a source
// changed just after the copy looked. Holds at most kMostSeen files, so that a tree of
// millions costs no more memory than this; the rest are looked at again.
class SeenCopies {
 public:
  static constexpr std::size_t kMostSeen = std::size_t{1} << 17;

  // What a keep uses of a status: the rest reads as zero.
  struct Status {
    mode_t mode = 0;
    nlink_t links = 0;
    dev_t device = 0;
    off_t size = 0;
    struct timespec accessed {};
    struct timespec modified {};
    struct timespec changed {};
    static Status of(const struct stat& st);
    struct stat as_stat() const;
  };
  struct Seen {
    Status source;
    Status saved;
  };
  // The files of one source folder whose old copies lie in one old folder.
  using Folder = std::unordered_map<std::string, Seen>;

  // Where the files of the source folder `source_folder` (its status) whose old copies lie in
  // `saved_folder` are noted, made empty when none are: looked up once for a folder's files.
  Folder& notes(const struct stat& source_folder, const struct stat& saved_folder);
  // Notes the file `name` in `folder` (from notes()); false when no more can be noted.
  bool add(Folder& folder, std::string_view name, const struct stat& source, const struct stat& saved);
  bool full() const { return count_ >= kMostSeen; }
  // The files noted for these two folders (by device and inode, which a rename of the set keeps);
  // null when none.
  const Folder* folder(const struct stat& source_folder, const struct stat& saved_folder) const;
  // Drops what is noted for these two folders, once the copy has taken it: the memory goes to
  // what the copy builds next (the set's record) rather than to new pages.
  void forget(const struct stat& source_folder, const struct stat& saved_folder);

 private:
  struct Key {
    dev_t source_device;
    ino_t source_inode;
    dev_t saved_device;
    ino_t saved_inode;
    bool operator<(const Key& other) const;
  };
  static Key key_of(const struct stat& source_folder, const struct stat& saved_folder);

  std::map<Key, Folder> folders_;
  std::size_t count_ = 0;
};

}  // namespace keldara
