/*
 * Writes and reads the list of files a restore brought back, and decides whether a list found in
 * an undo set may be acted on. BroughtBackText and ParseBroughtBack are inverses over the line
 * format, and parse_file reads one file line. ReadBroughtBackList accepts a list only if the
 * chosen folder's last name parses as an undo set name, the list parses whole, and the checksum of
 * its exact text is in the ledger. So RememberBroughtBack must be given the very bytes that are
 * then written. The ledger keeps the newest 64 checksums.
 */
#include "restore/brought_back.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "backup/backup_sets.h"
#include "platform/base/line_fields.h"
#include "platform/base/text.h"
#include "platform/base/windows_path_text.h"
#include "platform/fs/host.h"
#include "restore/undo_set.h"

namespace keldara {
namespace {

constexpr std::string_view kHeader = "Keldara brought back 1";
constexpr std::string_view kNoChecksum = "-";

// The '?' is reached only by a value outside the enum; ParseBroughtBack rejects such a line, and
// the whole list then counts as none.
char kind_letter(BroughtBackFile::Kind kind) {
  switch (kind) {
    case BroughtBackFile::Kind::kSystemFile:
      return 'S';
    case BroughtBackFile::Kind::kFile:
      return 'F';
    case BroughtBackFile::Kind::kBelowFolder:
      return 'D';
  }
  return '?';
}

// `line` holds what follows the kind. Fields are taken in order: size, time, checksum, then the
// entry length for D only. Whatever remains is the escaped target, so a target may contain spaces.
std::optional<BroughtBackFile> parse_file(std::string_view kind, std::string_view line) {
  BroughtBackFile file;
  if (kind == "S") {
    file.kind = BroughtBackFile::Kind::kSystemFile;
  } else if (kind == "F") {
    file.kind = BroughtBackFile::Kind::kFile;
  } else if (kind == "D") {
    file.kind = BroughtBackFile::Kind::kBelowFolder;
  } else {
    return std::nullopt;
  }
  // A negative size is refused, but the time may be negative, as -5 in the test.
  if (!parse_number(take_field(line), file.size) || file.size < 0) return std::nullopt;
  if (!parse_number(take_field(line), file.modified_ns)) return std::nullopt;
  const std::string_view checksum = take_field(line);
  // "-" leaves the checksum empty, as BroughtBackText writes a missing one; any other text must
  // parse as a checksum.
  if (checksum != kNoChecksum) {
    file.checksum = ContentChecksum::Parse(checksum);
    if (!file.checksum) return std::nullopt;
  }
  if (file.kind == BroughtBackFile::Kind::kBelowFolder &&
      !parse_number(take_field(line), file.entry_length)) {
    return std::nullopt;
  }
  auto target = unescape_line_path(line);
  // An empty target, or a broken escape such as "%2", rejects the line.
  if (!target || target->empty()) return std::nullopt;
  file.target = std::move(*target);
  // The folder entry ends where a component of the target does, with a file below it.
  if (file.kind == BroughtBackFile::Kind::kBelowFolder &&
      (file.entry_length == 0 || file.entry_length + 1 >= file.target.size() ||
       file.target[file.entry_length] != '\\')) {
    // For "C:\Data\Mail\Old\2022.txt" with length 12, target[12] is the backslash after
    // "C:\Data\Mail", which is accepted. Length 5 lands inside "Data", and a length whose
    // backslash is the last character leaves no file below, so both are refused.
    return std::nullopt;
  }
  return file;
}

constexpr std::string_view kLedgerHeader = "Keldara undo lists 1";
// Undo sets rotate (undo_set.h keeps a few); a list older than these has no set left to read it.
constexpr std::size_t kLedgerLists = 64;

// The checksums the ledger holds, oldest first; none when it is missing or not whole.
std::vector<ContentChecksum> read_ledger(Context& ctx) {
  std::vector<ContentChecksum> lists;
  // A failed read gives no checksums, so every list then counts as not written here.
  auto text = ctx.host.read_own_state(kUndoListLedger);
  if (!text.ok()) return lists;
  std::string_view rest = text.value();
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Both LF and CRLF endings are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line must be the header, or the whole ledger is discarded.
    if (std::exchange(first, false)) {
      if (line != kLedgerHeader) return {};
      continue;
    }
    if (line.empty()) continue;
    const auto checksum = ContentChecksum::Parse(line);
    // One bad checksum discards the whole ledger, not just that line.
    if (!checksum) return {};
    lists.push_back(*checksum);
  }
  return lists;
}

// The last component of a path text.
std::string_view last_name(std::string_view path) {
  while (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
  // Trailing separators are dropped first, so a folder given with a closing backslash still yields
  // its last name.
  return last_part(path);
}

}  // namespace

// Every line ends in CRLF. The checksum becomes "-" when absent, and the entry length is written
// only on D lines.
std::string BroughtBackText(const std::vector<BroughtBackFile>& files) {
  std::string text = std::string(kHeader) + "\r\n";
  for (const BroughtBackFile& file : files) {
    text += kind_letter(file.kind);
    text.append(" ").append(std::to_string(file.size)).append(" ").append(std::to_string(file.modified_ns));
    text.append(" ").append(file.checksum ? file.checksum->text() : std::string(kNoChecksum)).append(" ");
    if (file.kind == BroughtBackFile::Kind::kBelowFolder) text += std::to_string(file.entry_length) + " ";
    text += escape_line_path(file.target) + "\r\n";
  }
  text += "end " + std::to_string(files.size()) + "\r\n";
  return text;
}

// Every line, the last included, must end in LF, with an optional CR before it. Empty text fails
// because no end line is seen.
std::optional<std::vector<BroughtBackFile>> ParseBroughtBack(std::string_view text) {
  std::vector<BroughtBackFile> files;
  bool header = false;
  bool ended = false;
  while (!text.empty()) {
    const std::size_t end_of_line = text.find('\n');
    if (end_of_line == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, end_of_line);
    text.remove_prefix(end_of_line + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Any line after "end", even an empty one, fails the list.
    if (ended) return std::nullopt;
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    const std::string_view kind = take_field(line);
    if (kind == "end") {
      std::size_t count = 0;
      // What follows "end" must be exactly the number of files read so far.
      if (!parse_number(line, count) || count != files.size()) return std::nullopt;
      ended = true;
      continue;
    }
    auto file = parse_file(kind, line);
    if (!file) return std::nullopt;
    files.push_back(std::move(*file));
  }
  if (!ended) return std::nullopt;
  return files;
}

// Here the set's present folder is also the name checked as an undo set.
std::vector<BroughtBackFile> ReadBroughtBack(Context& ctx, std::string_view set) {
  return ReadBroughtBack(ctx, set, set);
}

std::vector<BroughtBackFile> ReadBroughtBack(Context& ctx, std::string_view set, std::string_view chosen) {
  BroughtBackList list = ReadBroughtBackList(ctx, set, chosen);
  // A list this installation did not write yields no files.
  return list.written_here ? std::move(list.files) : std::vector<BroughtBackFile>{};
}

BroughtBackList ReadBroughtBackList(Context& ctx, std::string_view set, std::string_view chosen) {
  BroughtBackList list;
  // The name check uses `chosen`, but the file is read from `set`.
  if (!ParseUndoSetName(last_name(chosen))) return list;
  try {
    auto text = ctx.host.read_file(WithClosingBackslash(set) + std::string(kBroughtBackList));
    if (!text.ok()) return list;
    auto files = ParseBroughtBack(text.value());
    if (!files) return list;
    const std::vector<ContentChecksum> known = read_ledger(ctx);
    // The checksum covers the raw bytes, so a list that parses the same but differs in line
    // endings does not match the ledger.
    list.written_here = std::find(known.begin(), known.end(), ChecksumOf(text.value())) != known.end();
    list.files = std::move(*files);
  } catch (const std::exception&) {
    // What cannot be read removes nothing.
    return {};
  }
  return list;
}

// A missing or malformed ledger reads as empty, so the rewrite then holds only this checksum. With
// 64 known plus this one, `from` is 1 and the oldest is dropped.
Status RememberBroughtBack(Context& ctx, std::string_view text) {
  try {
    std::vector<ContentChecksum> known = read_ledger(ctx);
    known.push_back(ChecksumOf(text));
    const std::size_t from = known.size() > kLedgerLists ? known.size() - kLedgerLists : 0;
    std::string ledger = std::string(kLedgerHeader) + "\r\n";
    for (std::size_t i = from; i < known.size(); ++i) {
      known[i].append_text(ledger);
      ledger += "\r\n";
    }
    return ctx.host.write_own_state(kUndoListLedger, ledger);
  } catch (const Error& error) {
    return error;
  }
}

}  // namespace keldara
