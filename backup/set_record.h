#pragma once
// The record of a backup set: the Windows attributes of everything the run saved into it,
// with each file's size, modification time and content checksum (content_checksum.h), in the
// hidden file kSetRecord of the set's own folder. A set's disk may not keep every attribute (a FAT disk
// refuses the system bit to a user, a disk without extended attributes keeps no hidden bit), so the record,
// not the copies, is what a restore gives back. Sets of earlier versions have no record; their copies' own
// attributes are restored, as before.
//
// The checksums are what makes a set verifiable (set_verify.h): a copy whose bytes no longer
// give its checksum is damaged. A file's size and checksum are those of the bytes the run's copy
// moved (the source may have grown while it was read); its time and attributes the source's.
// The set's index files are recorded too, as the run wrote them.
//
// Text, one entry a line, written atomically and durably as a run's last step but one (before
// the incomplete marker goes), so a set that has lost its marker always has its whole record:
//
//   Keldara set record 2
//   made <nanoseconds since 1970>
//   F <attributes, hex> <size> <modification time, ns> <checksum, 32 hex digits> <path below the set>
//   D <attributes, hex> - - - <path below the set>
//   end <number of entries>
//
// Paths use "\" and escape "%", CR and LF as %25, %0D and %0A. A record without its "end"
// line, or with a line it cannot read, counts as none: the copies' attributes are used. The
// first form of the record ("Keldara set record 1", without the checksum field) is still read:
// its attributes are restored, and the set is not verifiable.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/copy/content_checksum.h"
#include "platform/copy/copy_observer.h"
#include "platform/dialogs/dialog_port.h"
#include "ui/form/context.h"

namespace keldara {

inline constexpr std::string_view kSetRecord = ".keldara_record";

// Attributes a disk would not keep, gathered over a whole run or restore so that they are
// told once, at its end.
class AttributeLosses : public CopyObserver {
 public:
  struct Loss {
    std::string item;
    std::uint32_t lost = 0;
    int error = 0;
  };
  void saved(const CopiedEntry&) override {}
  void attributes_not_kept(const CopiedEntry& entry, std::uint32_t lost, int error) override;
  const std::vector<Loss>& losses() const { return losses_; }

 private:
  std::vector<Loss> losses_;
};

// One entry of a record.
struct RecordedEntry {
  bool folder = false;
  std::uint32_t attributes = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<ContentChecksum> checksum;  // files of a record of the second form
  std::string path;                         // below the set, as saved ("CustomFiles\a.txt")
};

// What a record knows of its files' content, kept small (48 bytes a file): the copies a
// run that reuses the set keeps take their checksums from it. Files are found by a 64-bit
// digest of their path; two paths of one set with the same digest and the same size and time
// are beyond any real set, and would make a check report the file as changed, never pass it.
class RecordedContents {
 public:
  // The contents the record of `set` knows; empty when it has none of the second form.
  static RecordedContents Read(Context& ctx, std::string_view set);
  static RecordedContents Parse(std::string_view text);

  bool empty() const { return known_.empty(); }
  // The content recorded for the file at `path` below the set (exactly as the record names it)
  // when the record gives it this size and modification time.
  std::optional<RecordedCopy> find(std::string_view path, std::int64_t size, std::int64_t modified_ns) const;

 private:
  struct Known {
    std::uint64_t key = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    ContentChecksum checksum;
    std::uint32_t attributes = 0;
  };
  std::vector<Known> known_;  // by key
};

// The record of the set whose folder is at `set_host_path` (a host path), for the estimate of
// what bringing its copies in line copies (Host::size_to_bring_in_line). Keeps a reference to
// `contents`.
class RecordOfSet final : public SavedCopyRecord {
 public:
  RecordOfSet(const std::string& set_host_path, const RecordedContents& contents);
  std::optional<RecordedCopy> recorded(std::string_view saved, std::int64_t size,
                                       std::int64_t modified_ns) const override;

 private:
  std::string set_;  // with its closing '/'; empty when there is none
  const RecordedContents& contents_;
};

// What a backup run writes into the set at `set_host_path` (the host path of the set's folder):
// every file and folder put in place there, by its path below the set, with each file's content.
class SetRecorder final : public AttributeLosses {
 public:
  explicit SetRecorder(std::string set_host_path);
  ~SetRecorder() override;
  // The record the reused set had before the run took it: an old copy that stays keeps the
  // checksum (and, where that record's run proves it current, the attributes) recorded there
  // when the record names it with the source's size and time (the copy only stays on the
  // evidence that it is the source's content, saved_copy.h).
  void set_earlier(RecordedContents earlier);
  void saved(const CopiedEntry& entry) override;
  bool wants_checksums() const override { return true; }
  std::optional<RecordedCopy> known_copy(const CopiedEntry& entry) override;
  // A file the run wrote itself (an index file), by its path below the set.
  void add_file(std::string_view path, std::uint32_t attributes, std::int64_t modified_ns,
                const FileContent& content);
  // The record's text, in pieces of about 64 KiB for Host::write_file_atomic_in_pieces: the
  // text of a set of 10,000 files is a megabyte, which a run need not hold on top of the rest.
  // The recorder must outlive the pieces and stay as it is while they are taken.
  std::function<std::string_view()> text_pieces(std::int64_t made_ns) const;
  // The whole text at once.
  std::string text(std::int64_t made_ns) const;

 private:
  struct Saved {
    bool folder = false;
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::optional<ContentChecksum> checksum;
  };
  std::string set_;
  std::map<std::string, Saved> entries_;  // by the path below the set, as saved
  RecordedContents earlier_;
};

// What a set's record lets a restore check.
enum class RecordState {
  kChecksums,         // a whole record with every file's checksum
  kWithoutChecksums,  // none at all, or one of the first form: made before sets had checksums
  kDamaged,           // there, but it cannot be read or does not read whole
};

// A record as read back.
class SetRecord {
 public:
  // How the record of the set `set` stands, read as Read reads it; `record` gets it when it
  // reads whole.
  static RecordState StateOf(Context& ctx, std::string_view set, std::optional<SetRecord>* record = nullptr);
  // The record of the set `set` (a Windows path); nullopt when it has none or it cannot be read
  // whole.
  static std::optional<SetRecord> Read(Context& ctx, std::string_view set);
  static std::optional<SetRecord> Parse(std::string_view text);

  // The attributes recorded for the entry at `path` below the set ("CustomFiles\a.txt");
  // names compare without case, as the disk's do.
  std::optional<std::uint32_t> attributes_of(std::string_view path) const;
  // The entry at `path` below the set, names compared without case; null when none.
  const RecordedEntry* entry_of(std::string_view path) const;
  std::int64_t made_ns() const { return made_ns_; }
  std::size_t size() const { return entries_.size(); }
  // True for a record of the second form: every file it names has its checksum.
  bool verifiable() const { return verifiable_; }
  // Every entry, by its folded path.
  const std::map<std::string, RecordedEntry>& entries() const { return entries_; }

  // The key entries() and entry_of use for `path`: folded, "\"-separated.
  static std::string KeyOf(std::string_view path);

 private:
  std::int64_t made_ns_ = 0;
  bool verifiable_ = false;
  std::map<std::string, RecordedEntry> entries_;  // by the folded path
};

// Writes the record of the run that made `set` (a Windows path). Atomic and durable. The
// earlier record the recorder was given goes first: no copy is left to ask it.
Status WriteSetRecord(Context& ctx, std::string_view set, SetRecorder& recorder);

// The box that tells which attributes of which items a disk would not keep, and why; `after`
// ends it with what that means for the user. nullopt when nothing was lost.
std::optional<MessageBox> AttributesNotKeptBox(const AttributeLosses& losses, std::string_view where,
                                               std::string_view after);

}  // namespace keldara
