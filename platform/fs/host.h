#pragma once
// Host: the one doorway from the program to the operating system. The engine and the
// components never call POSIX themselves; they hand Windows path texts ("C:\Backup\Backup 1")
// to a Host, which maps them onto the Linux file system through its prefix:
//
//   prefix/dosdevices/c:  -> the folder that is drive C: (default ../drive_c)
//   prefix/dosdevices/z:  -> /
//
// Path rules (every method that takes a path):
//   - "X:..." goes through dosdevices/x: (letters compare without case); a missing link is
//     error 76 "Path not found". A path starting with "\" is on drive C:. Any other path is
//     relative to the process's current folder.
//   - "\" and "/" both separate components; empty components are skipped.
//   - Each component matches the host entry of that exact name, else one whose name is equal
//     ignoring case (UTF-8, ASCII and Unicode letters). A component that does not exist keeps
//     the spelling given.
//
// Attributes are the Windows bits below: read-only is the absence of the owner's write bit;
// hidden, system and archive live in the disk's own attribute byte on FAT and in the extended
// attribute user.DOSATTRIB as text "0x%x" elsewhere; directory comes from the file type.
//
// Errors are values with the classic numbers (platform/base/error.h), mapped from errno in one table.
// All methods are called from the program's one thread; a Host holds no open handles
// between calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/copy/content_checksum.h"
#include "platform/copy/copy_observer.h"
#include "platform/copy/disk_attributes.h"
#include "platform/copy/restore_types.h"
#include "platform/copy/saved_copy.h"
#include "platform/copy/tree_read.h"
#include "platform/fs/disk_usage.h"
#include "platform/fs/folder_lock.h"

namespace keldara {

class DialogPort;

// The Windows attribute bits (platform/copy/disk_attributes.h says where each is kept).
namespace attribute {
inline constexpr std::uint32_t kNormal = 0;
using namespace dos_bit;
}  // namespace attribute

struct DirEntry {
  std::string name;  // the host entry's own name (UTF-8 bytes as stored)
  std::uint32_t attributes = 0;
};

// Which entries a listing yields.
enum class ListFilter {
  // Files that are normal, archive or read-only; no hidden or system files, no folders.
  kFiles,
  // As kFiles, plus folders that are not hidden or system; "." and ".." are not listed.
  kFilesAndFolders,
  // Every entry but "." and "..", whatever its attributes.
  kEverything,
  // As kEverything, but the attributes carry the directory bit alone, taken from the listing
  // itself where the file system gives each entry's type: for callers that need the names and
  // kinds of thousands of entries as the user types.
  kNamesAndKinds,
};

// Identity and change time of a file, to tell whether a cached parse is still good.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file whose status is `st`.
FileStamp stamp_of(const struct stat& st);

struct StampedFile {
  FileStamp stamp;
  std::string bytes;
};

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
  // The date as the number yyyymmdd, as the format "yyyymmdd" writes it.
  std::int32_t yyyymmdd() const { return year * 10000 + month * 100 + day; }
  std::string yyyymmdd_text() const;
};

class Host {
 public:
  virtual ~Host() = default;

  // --- Paths -------------------------------------------------------------------------------
  // The host path of a Windows path, by the rules above. Errors: 76 for an unmapped drive;
  // 52 for a path the host cannot hold (a NUL byte, a component over 255 bytes).
  virtual Result<std::filesystem::path> resolve(std::string_view windows_path) const = 0;
  // The Windows path of a host path: the drive whose link target is the longest prefix of it
  // (after resolving symbolic links of the prefix). Error 76 when no drive holds it.
  virtual Result<std::string> windows_path(const std::filesystem::path& host_path) const = 0;

  // --- Attributes and listings -------------------------------------------------------------
  // Errors: 53 when the entry does not exist, 76 when its folder does not.
  virtual Result<std::uint32_t> attributes(std::string_view path) const = 0;
  // Sets read-only, hidden, system and archive; the directory bit is ignored.
  virtual Status set_attributes(std::string_view path, std::uint32_t attributes) = 0;
  // The entries of a folder, in the host's order, filtered. Error 76 when the folder is missing.
  virtual Result<std::vector<DirEntry>> list_folder(std::string_view folder, ListFilter filter) const = 0;
  // A search as a directory listing does it: the last component may hold the wildcards * and ?
  // (matched without case); the folder part is resolved as above. No match is an empty list.
  virtual Result<std::vector<DirEntry>> find(std::string_view pattern, ListFilter filter) const = 0;

  // --- Folders -----------------------------------------------------------------------------
  virtual bool folder_exists(std::string_view path) const = 0;
  // Makes one folder level, durably. Errors: 75 when it exists already, 76 when its parent is
  // missing.
  virtual Status make_folder(std::string_view path) = 0;
  // Renames a file or folder, durably (the renamed entry and its folder are synced). Error 58
  // when `to` exists (nothing is replaced).
  virtual Status rename(std::string_view from, std::string_view to) = 0;
  // Deletes a folder and everything in it, read-only entries included; symbolic links inside
  // are removed, never followed.
  virtual Status delete_tree(std::string_view path) = 0;
  // Gives the file `from` the second name `to` (a hard link: no data moves, and the file keeps
  // its bytes, attributes and times under both names). True when linked; false when the two
  // lie on different file systems or theirs holds no links (FAT), and the caller must copy.
  // Errors: 53 when `from` is missing, 75 when it is not a file, 76 when the folder of `to` is
  // missing, 58 when `to` exists.
  virtual Result<bool> link_file(std::string_view from, std::string_view to) = 0;

  // --- Files the program owns (initialisation files) -----------------------------------------
  // Error 53 when the file does not exist.
  virtual Result<std::string> read_file(std::string_view path) const = 0;
  virtual Result<FileStamp> stamp(std::string_view path) const = 0;
  // The file's bytes with its stamp, taken before the bytes are read, so that a change made
  // while they are read shows in the next stamp. A host that finds the file once for both
  // overrides this; the default asks stamp() and read_file().
  virtual Result<StampedFile> read_stamped_file(std::string_view path) const;
  // The files directly in `folder` (no folders, no links, none followed) with their stamps, in
  // the host's order: what a caller that compares thousands of files would otherwise ask one
  // path at a time. Error 76 when the folder is missing.
  virtual Result<std::vector<std::pair<std::string, FileStamp>>> file_stamps(
      std::string_view folder) const = 0;
  // Writes the whole file atomically: a temporary file in the same folder, flushed, renamed
  // over the old one, the folder flushed. A crash leaves the old file or the new one, and
  // the temporary file a crash leaves behind goes at the next run's first write in that folder.
  // Existing attributes (read-only aside) are kept; a read-only file is not replaced (70).
  virtual Status write_file_atomic(std::string_view path, std::string_view contents) = 0;
  // Hands out a file's content piece by piece; an empty piece ends it.
  using ContentPieces = std::function<std::string_view()>;
  // write_file_atomic with the content in pieces, for a file too large to be worth holding
  // whole (the record of a set of many files). Pieces stay valid until the next is asked for.
  // A host that only knows whole texts gathers them here.
  virtual Status write_file_atomic_in_pieces(std::string_view path, const ContentPieces& next) {
    std::string contents;
    for (std::string_view piece = next(); !piece.empty(); piece = next()) contents += piece;
    return write_file_atomic(path, contents);
  }
  // write_file_atomic_in_pieces for a file the program keeps inside a folder of its own (a
  // backup set's record, marks and lists): such a folder may have been written by anyone, so a
  // symbolic link at `path` is replaced by the file, never written through to what it names.
  // A host without links, or one that wraps another, may leave the default.
  virtual Status write_set_file(std::string_view path, const ContentPieces& next) {
    return write_file_atomic_in_pieces(path, next);
  }
  // write_set_file with the whole text at once.
  Status write_set_text(std::string_view path, std::string_view text) {
    return write_set_file(path, OnePiece(text));
  }
  // Pieces that hand out `text` whole, then end; `text` must outlive them.
  static ContentPieces OnePiece(std::string_view text) {
    return [text, given = false]() mutable -> std::string_view {
      return std::exchange(given, true) ? "" : text;
    };
  }
  // The program's own state that belongs to this installation and to no drive (the checksums
  // of the undo lists it wrote): a small text by its name, kept in the prefix where no set, no
  // restore and no copy reaches, written atomically. Error 53 when there is none; a host that
  // keeps none reads none and refuses the write (70).
  virtual Result<std::string> read_own_state(std::string_view name) const {
    static_cast<void>(name);
    return Error::file_not_found();
  }
  virtual Status write_own_state(std::string_view name, std::string_view text) {
    static_cast<void>(name);
    static_cast<void>(text);
    return Error::permission_denied();
  }
  // Deletes one file or symbolic link. Errors: 53 when it does not exist, 76 when its folder
  // does not, 75 when it is a folder.
  virtual Status delete_file(std::string_view path) = 0;

  // --- Durability ---------------------------------------------------------------------------
  // Every change above that names an entry (make_folder, rename, delete_file, delete_tree,
  // write_file_atomic) is on the disk when it returns, in an order that a power cut cannot turn
  // into a damaged file system on FAT (platform/copy/durable.h). What copies write into files is
  // not: this makes everything written to the file system that holds `path` (a file or a
  // folder) reach the disk before it returns, as a run does before it calls a set complete.
  // Errors: 53 or 76 when `path` is missing; the flush's own (57 for a disk that fails).
  virtual Status sync_disk(std::string_view path) = 0;

  // --- Room and exclusion for a backup run --------------------------------------------------
  // What the shell copy of `path` would copy (counting rules in disk_usage.h). Errors: 53 when
  // it does not exist, 76 when its folder does not.
  virtual Result<TreeSize> tree_size(std::string_view path) const = 0;
  // The room left on the disk that holds `folder`. Error 76 when the folder does not exist.
  virtual Result<DiskSpace> disk_space(std::string_view folder) const = 0;
  // An exclusive advisory lock on the folder itself, shared by every process of this machine
  // however they name the folder (folder_lock.h); the one handle the Host gives out, held by
  // the caller until it destroys the lock. Waits up to `wait` for another holder; nullptr when
  // that holder kept it. Errors: 76 when the folder does not exist; others when the folder's
  // file system cannot lock.
  virtual Result<std::unique_ptr<FolderLock>> lock_folder(std::string_view folder,
                                                          std::chrono::milliseconds wait) = 0;

  // --- The shell copy ----------------------------------------------------------------------
  // Copies a file or a folder tree to `target`, with the semantics of the shell's copy:
  // when `target` does not exist the copy gets exactly that path; when it is an existing
  // folder, or ends in a backslash ("C:\New\", made when missing), the source is copied into
  // it under its own name; a folder is never copied into itself, whatever the names that lead
  // there; files are replaced without asking; missing folders on the way are made;
  // attributes and modification times are kept; symbolic links inside a tree are copied as
  // links. A copy that cannot be made is shown through dialogs.shell_error and is not
  // reported to the caller; a copy that runs longer than about a second shows a progress
  // window with Cancel. The returned Status fails only when the call itself could not be
  // prepared (out of memory, say).
  // `observer`, when given, is told of every file and folder put in place and of attributes the
  // target's disk would not keep (platform/copy/copy_observer.h).
  virtual Status shell_copy(std::string_view source, std::string_view target, DialogPort& dialogs,
                            CopyObserver* observer = nullptr) = 0;
  // Brings the old copy of `source` at `target` in line with it, as a backup run does with a
  // set it reuses: afterwards `target` holds exactly what shell_copy would make at a `target`
  // where nothing was (names, bytes, attributes, permission bits, times, links, empty folders),
  // and nothing else; a file whose old copy is current on `evidence` is not copied again
  // (platform/copy/shell_copy.h and saved_copy.h have the rules). Failures as shell_copy.
  virtual Status bring_in_line(std::string_view source, std::string_view target, DialogPort& dialogs,
                               const SavedCopyEvidence& evidence, CopyObserver* observer = nullptr) = 0;
  // What bring_in_line would copy: tree_size's count of `source`, less the files whose old
  // copy under `saved` is current on `evidence`. `record`, the record of the set that holds
  // `saved` (null when there is none to take the word of), may vouch for old copies without a
  // look at them (platform/fs/disk_usage.h). Errors as tree_size.
  virtual Result<TreeSize> size_to_bring_in_line(std::string_view source, std::string_view saved,
                                                 const SavedCopyEvidence& evidence,
                                                 const SavedCopyRecord* record) const = 0;

  // The folder (Windows path) that the shell copies and bring_in_line leave out of a source
  // that holds it, when the source is a Wine user folder (wine_prefix.h) that Wine points at
  // the home folder or a folder above the destination: a backup run sets its destination here
  // for its length, and "" again afterwards. Any other source that holds the target is still
  // refused. The copy says in a box (information) what it left out.
  virtual void set_copies_leave_out(std::string folder) { static_cast<void>(folder); }
  virtual std::string copies_leave_out() const { return {}; }

  // --- The restore's copy ------------------------------------------------------------------
  // Puts the saved entry `item` (a path below the folder `set`, "CustomFiles\a.txt") back at
  // exactly `target`, which must be a full path ("C:\Docs\a.txt" or "\Docs\a.txt"). Unlike
  // the shell copy it never writes outside the folder of the drive that `target` names and
  // never reads through a symbolic link of the set (details in platform/copy/restore_copy.h):
  //   - a saved folder is merged into a folder at `target`: saved files replace theirs, files
  //     added since stay; a missing `target` and missing folders on the way are made;
  //   - links inside a saved folder come back as links; a saved entry that is itself a link, or
  //     lies below one, is refused (nothing is read or written);
  //   - a target whose way leads out of its drive's folder (through a link on the way or at
  //     the target itself) is refused before anything is written.
  // Refusals come back in the outcome; other failures of single items are shown through
  // dialogs.shell_error, as the shell copy shows them. The Result fails only when the call
  // could not be prepared (7 when memory ran out).
  virtual Result<RestoreOutcome> restore_copy(std::string_view set, std::string_view item,
                                              std::string_view target, DialogPort& dialogs,
                                              const RestoreOptions& options) = 0;

  // --- Taking back what a restore brought back -------------------------------------------
  // Deletes the file at `target` (a full path, as restore_copy takes it) only while it is
  // still `expected`: a file, not a link or a folder, of that size and modification time and,
  // when a checksum is given, with those bytes. The way to it is taken as restore_copy takes a
  // target's: from the root of its drive, a link on the way followed only while it stays on
  // that drive; the file itself is never followed. As on Windows, a read-only folder gives the
  // file up all the same (its write bit is lent for the moment), and the file's own read-only
  // attribute does not keep it. Errors: 52 for a path that is not full; else the number of
  // the call that failed, the file left as it was.
  virtual Result<Removal> remove_brought_back(std::string_view target, const ExpectedFile& expected) = 0;

  // --- Reading a tree back -----------------------------------------------------------------
  // Walks everything below the folder `folder` without following a link, telling `reading` of
  // each entry and of the content (size and checksum) of the files it asks for (details in
  // platform/copy/tree_read.h). Fails only when `folder` cannot be resolved or opened as a
  // folder (76 when it is missing); what cannot be read below it goes to `reading`.
  virtual Status read_tree(std::string_view folder, TreeReading& reading) const = 0;

  // --- System facts ------------------------------------------------------------------------
  // The system folder: KELDARA_SYSTEMDIR, else the one the install recorded in the prefix,
  // else C:\WINDOWS\SYSTEM.
  virtual std::string system_folder() const = 0;
  // The folder that holds the running program, in Windows form, without a closing backslash.
  virtual std::string application_folder() const = 0;
  virtual Date today() const = 0;
  // The time now, in nanoseconds since 1970, by the clock that stamps the changes of files on
  // this machine's own file systems.
  virtual std::int64_t clock_ns() const = 0;
  // The program's arguments: the command line without the program's own path.
  virtual std::string arguments() const = 0;
  // The prefix folder on the host.
  virtual std::filesystem::path prefix() const = 0;
};

}  // namespace keldara
