#pragma once
// INI: the one way the program reads and writes initialisation files (the settings file, the
// application profile and the index files of a backup set), in the Windows format:
//
//   [Section]
//   Key=Value
//
// Rules the program relies on:
//   1. A value is found by file, section and key; section and key names match without case.
//   2. A missing file, section or key reads as the default ("" or 0); reading never throws.
//   3. Writing a key makes the file, the section and the key as needed and replaces the value
//      of a key that is there; the key keeps its one line.
//   4. Blanks around a value are not part of it when read (" 12" reads as 12).
//   5. Deleting a section removes its heading and its keys; deleting a key removes its line.
// Text values read back with at most 259 characters. Lines the program does not change are
// kept byte for byte; files the program creates get CRLF line ends.
//
// Every write reaches the disk atomically (Host::write_file_atomic) before the call returns,
// unless a Batch is open: then the writes are held and each changed file is written once when
// the outermost batch ends. A write that cannot be made is lost without notice.
//
// A parse is reused between calls only while the file's identity and times are unchanged, so a
// change made by another program is seen by the next call. File times are only as fine as the
// file system's clock (two seconds on FAT disks), so a file changed in the last few seconds is
// read again and compared byte for byte before its parse is reused. Inside a batch each file is
// looked at on disk once, at its first call: later calls of the batch see that look plus the
// batch's own changes, and a change made by another program meanwhile is seen after the batch.
// Section and key names are trimmed of blanks both when written and when looked up. One thread.
//
// The format in detail (how files made by hand or by other programs are read):
//   - Lines end with CRLF, LF or a lone CR. A line "[Name]" (blanks around allowed; anything
//     after the first ']' is ignored) starts a section. A line starting with ';' is a comment.
//     Any other line with '=' is a key line "Key=Value", the key name trimmed of blanks
//     (space, tab). Lines without '=' are not keys. Lines before the first heading belong to
//     no section and are never found.
//   - Of duplicate sections only the first is looked in, and of duplicate keys in it only the
//     first counts; writes change that first key. Deleting a section deletes every section of
//     that name, and deleting a key deletes every line of that key in that first section, so a
//     deleted value can never surface again from a duplicate.
//   - A UTF-8 BOM at the start is skipped for reading and kept on write. NUL bytes, binary junk
//     and very long lines are read as text and never stop a read or a write.
//   - Reading a value: the text behind the first '=', cut at a NUL byte, blanks at both ends
//     removed, and one pair of matching quotes (" or ') around the whole removed, as the
//     platform's profile functions do. GetKeyStr then cuts it to 259 characters (a UTF-8
//     sequence counts as one character and is never split) and removes blanks that were inside
//     the quotes at its start.
//   - GetKeyInt: blanks, an optional '-' or '+', the decimal digits up to the first other
//     character; no digits give 0 ("abc", "", "-"); numbers beyond the 32-bit range give
//     2147483647 or -2147483648.
//   - Writing: a changed key keeps its line and the spelling of its name; only the text behind
//     '=' is replaced. A new key goes right after the last key line of its section (so blank
//     lines and comments that close the section stay after it), or right after the heading of a
//     section without keys. A new section goes at the end of the file, on a line of its own.
//     Lines the program adds end as the file's first line does; a new file gets CRLF.
//   - A value is stored up to its first CR, LF or NUL, so no write can add a line of its own.
//     A section name with a line break, NUL or ']', or a key name with a line break, NUL or
//     '=' or starting with '[' or ';', would not read back as itself (or would add a heading);
//     such a write is lost without notice, like a write to a path that cannot be reached.
//   - A write or delete that changes nothing writes nothing. A file that exists but cannot be
//     read (no permission, a folder) reads as empty and is never written, since a write would
//     replace contents the program never saw.
//   - An empty path or one on an unmapped drive reads as defaults; writes to it are lost.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/result.h"

namespace keldara {

class Host;

class Ini {
 public:
  explicit Ini(Host& host);
  ~Ini();
  Ini(const Ini&) = delete;
  Ini& operator=(const Ini&) = delete;

  std::string GetKeyStr(std::string_view strFile, std::string_view strSection, std::string_view strKey);
  std::int32_t GetKeyInt(std::string_view strFile, std::string_view strSection, std::string_view strKey);
  void SetKeyString(std::string_view strFile, std::string_view strSection, std::string_view strKey,
                    std::string_view strData);
  void DeleteSection(std::string_view strFile, std::string_view strSection);
  void DeleteKey(std::string_view strFile, std::string_view strSection, std::string_view strKey);

  // How many writes (and deletes) have been lost so far, and why the last one was: the calls
  // above say nothing, but a caller that must know (the backup run, whose index files tell the
  // restore where every copy came from) compares the count before and after.
  int lost_writes() const;
  std::optional<Error> last_lost_write() const;

  // A run of calls on the same files: each file is looked at once and its writes are held until
  // the outermost batch ends; batches nest. Readers that look up many keys in a row (a
  // settings load, the restore lists) open one too.
  class Batch {
   public:
    explicit Batch(Ini& ini);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // For callers that must know whether the writes took (the methods above report nothing):
    // writes the batch's changes now and tells the first that did not take, naming the file
    // (its path as given) and the reason. When a call of the batch could not be carried out
    // as asked (a value cut at a line break, a file that cannot be read and so is never
    // written, a path that names no file), nothing is written; otherwise the files are written
    // in the order they were first changed, up to the first that cannot be written (a full
    // disk, a read-only file), whose change and those after it are dropped. Either way the
    // files on disk hold what they held or the batch's changes, never a part of a file's.
    // REQUIRES: the outermost batch, not committed before.
    Status Commit();

   private:
    Ini& ini_;
    bool committed_ = false;
  };

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace keldara
