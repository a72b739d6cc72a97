#pragma once
// The files a restore brought back (they were missing when it ran), named in the undo set it
// keeps (undo_set.h), so that restoring that undo set takes them away again and an undo ends
// where the restore began. The list is the file kBroughtBackList in the undo set's folder,
// written atomically while the set is made, before the restore changes anything:
//
//   Keldara brought back 1
//   S <size> <modification time, ns> <checksum, 32 hex digits, or -> <target>
//   F <size> <time> <checksum or -> <target>
//   D <size> <time> <checksum or -> <length> <target>
//   end <number of files>
//
// S is a system file, F a file entry of the restore lists, D a file below a folder entry, the
// entry being the first <length> bytes of the target's text. Size, time and checksum are those
// of the saved copy the restore wrote there: a file that no longer has them has been changed
// since, and an undo leaves it. The checksum is the one the set's record gives the saved copy;
// "-" where the set had none. Targets escape "%", CR and LF as %25, %0D and %0A.
//
// A set is a folder anyone may have written, and this list makes a restore delete files. So a
// list that does not read whole counts as none, only a set named as an undo set is asked for
// one, a list counts only when this installation wrote it (its checksum is in the ledger
// kUndoListLedger among the program's own state in the prefix, Host::write_own_state, never on
// the destination: a set copied in from elsewhere, or made by hand, removes nothing), and the restore plan
// (restore_plan.h) takes a listed file only where the restore from that set handles it anyway: a system file
// target while the system files are restored, a checked entry of the restore lists, or a file below one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/copy/content_checksum.h"
#include "ui/form/context.h"

namespace keldara {

inline constexpr std::string_view kBroughtBackList = ".keldara_brought_back";
// The program's own state (Host::read_own_state): the checksums of the last lists this
// installation wrote.
inline constexpr std::string_view kUndoListLedger = "undo-lists";

struct BroughtBackFile {
  enum class Kind { kSystemFile, kFile, kBelowFolder };
  Kind kind = Kind::kFile;
  std::string target;
  std::size_t entry_length = 0;  // kBelowFolder: the folder entry is target.substr(0, entry_length)
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<ContentChecksum> checksum;

  // The entry of the restore lists (or the system file) the file belongs to.
  std::string entry() const { return kind == Kind::kBelowFolder ? target.substr(0, entry_length) : target; }
  bool operator==(const BroughtBackFile&) const = default;
};

std::string BroughtBackText(const std::vector<BroughtBackFile>& files);
// nullopt unless `text` is a whole list, every line of it well formed.
std::optional<std::vector<BroughtBackFile>> ParseBroughtBack(std::string_view text);

// The list of the set at `set`: empty unless the set's folder is named as an undo set, its
// list reads whole and this installation wrote it. Never throws an Error.
std::vector<BroughtBackFile> ReadBroughtBack(Context& ctx, std::string_view set);
// The same for a set the user chose as `chosen` that lies at `set` now: keeping the undo set
// of a restore from an undo set moves that set up, the oldest out of its name.
std::vector<BroughtBackFile> ReadBroughtBack(Context& ctx, std::string_view set, std::string_view chosen);

// The list of an undo set as it reads, and whether this installation wrote it: a whole list
// that it did not write is said, and removes nothing.
struct BroughtBackList {
  std::vector<BroughtBackFile> files;
  bool written_here = false;
};
BroughtBackList ReadBroughtBackList(Context& ctx, std::string_view set, std::string_view chosen);

// Notes `text`, a list about to be written into an undo set, as this installation's own.
Status RememberBroughtBack(Context& ctx, std::string_view text);

}  // namespace keldara
