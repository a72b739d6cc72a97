#include "backup/set_record.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "backup/backup_sets.h"
#include "platform/base/error.h"
#include "platform/base/line_fields.h"
#include "platform/base/text.h"
#include "platform/copy/disk_attributes.h"
#include "platform/dialogs/message_boxes.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr std::string_view kHeader = "Keldara set record 2";
// The first form, without checksums: still read for its attributes.
constexpr std::string_view kFirstHeader = "Keldara set record 1";
// A box names this many items at most; a whole folder of them would not fit on a screen.
constexpr std::size_t kItemsShown = 12;

std::string reason_for(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return "The disk did not allow this program to set them: on a FAT disk only the administrator (root) "
             "may "
             "set the system attribute, and only the owner of the files may change any attribute.";
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return "The disk has no place for them: it keeps no extended attributes.";
    default:
      return "The disk refused them (" + Error::from_errno(error).description() + ").";
  }
}

// `set_host_path` with one closing '/'. Without the set's place nothing can be told to lie in
// it: "/" would take in every path, so an empty path stays empty.
std::string set_prefix(std::string set_host_path) {
  if (set_host_path.empty()) return {};
  while (set_host_path.size() > 1 && set_host_path.back() == '/') set_host_path.pop_back();
  return set_host_path + '/';
}

// The path below the set (its prefix `set`, from set_prefix) of the host path `target`, as the
// record names it.
std::optional<std::string> path_below_set(const std::string& set, std::string_view target) {
  if (set.empty() || target.substr(0, set.size()) != set) return std::nullopt;
  std::string path(target.substr(set.size()));
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

void AttributeLosses::attributes_not_kept(const CopiedEntry& entry, std::uint32_t lost, int error) {
  losses_.push_back(Loss{std::string(entry.source_item), lost, error});
}

SetRecorder::SetRecorder(std::string set_host_path) : set_(set_prefix(std::move(set_host_path))) {}

SetRecorder::~SetRecorder() = default;

void SetRecorder::set_earlier(RecordedContents earlier) {
  earlier_ = std::move(earlier);
}

void SetRecorder::saved(const CopiedEntry& entry) {
  if (entry.source == nullptr) return;
  auto path = path_below_set(set_, entry.target);
  if (!path) return;
  Saved& recorded = entries_[std::move(*path)];
  recorded.folder = (entry.attributes & attribute::kDirectory) != 0;
  recorded.attributes = entry.attributes;
  recorded.size = entry.source->st_size;
  recorded.modified_ns = nanoseconds_of(entry.source->st_mtim);
  recorded.checksum.reset();
  if (entry.content != nullptr) {
    recorded.size = static_cast<std::int64_t>(entry.content->size);
    recorded.checksum = entry.content->checksum;
  }
}

std::optional<RecordedCopy> SetRecorder::known_copy(const CopiedEntry& entry) {
  if (earlier_.empty() || entry.source == nullptr) return std::nullopt;
  // An old copy stays only at exactly its own name, so its path is the earlier record's own.
  const auto path = path_below_set(set_, entry.target);
  if (!path) return std::nullopt;
  return earlier_.find(*path, entry.source->st_size, nanoseconds_of(entry.source->st_mtim));
}

void SetRecorder::add_file(std::string_view path, std::uint32_t attributes, std::int64_t modified_ns,
                           const FileContent& content) {
  Saved& recorded = entries_[std::string(path)];
  recorded.folder = false;
  recorded.attributes = attributes;
  recorded.size = static_cast<std::int64_t>(content.size);
  recorded.modified_ns = modified_ns;
  recorded.checksum = content.checksum;
}

std::function<std::string_view()> SetRecorder::text_pieces(std::int64_t made_ns) const {
  // A piece is cut once it holds this much; one line more goes over it by a hundred bytes or so.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  struct Cursor {
    std::map<std::string, Saved>::const_iterator next;
    std::map<std::string, Saved>::const_iterator end;
    std::size_t count = 0;
    bool ended = false;
    std::string piece;
  };
  auto cursor = std::make_shared<Cursor>();
  cursor->next = entries_.begin();
  cursor->end = entries_.end();
  cursor->count = entries_.size();
  cursor->piece.reserve(kPiece + 512);
  cursor->piece += kHeader;
  cursor->piece += "\r\nmade " + std::to_string(made_ns) + "\r\n";
  bool first = true;
  return [cursor, first]() mutable -> std::string_view {
    std::string& out = cursor->piece;
    if (!std::exchange(first, false)) out.clear();
    if (cursor->ended) return {};
    for (; cursor->next != cursor->end && out.size() < kPiece; ++cursor->next) {
      const auto& [path, entry] = *cursor->next;
      out += entry.folder ? "D " : "F ";
      append_number(out, entry.attributes, 16);
      if (entry.folder) {
        out += " - - - ";
      } else {
        out += ' ';
        append_number(out, entry.size);
        out += ' ';
        append_number(out, entry.modified_ns);
        out += ' ';
        // A file saved without a checksum (none of this program's copies saves one so) proves
        // nothing, and a check of the set says so rather than passing it.
        if (entry.checksum) {
          entry.checksum->append_text(out);
        } else {
          out.append(32, '-');
        }
        out += ' ';
      }
      append_line_path(out, path);
      out += "\r\n";
    }
    if (cursor->next == cursor->end) {
      out += "end " + std::to_string(cursor->count) + "\r\n";
      cursor->ended = true;
    }
    return out;
  };
}

std::string SetRecorder::text(std::int64_t made_ns) const {
  std::string out;
  const auto next = text_pieces(made_ns);
  for (std::string_view piece = next(); !piece.empty(); piece = next()) out += piece;
  return out;
}

RecordState SetRecord::StateOf(Context& ctx, std::string_view set, std::optional<SetRecord>* record_out) {
  auto text = ctx.host.read_file(WithClosingBackslash(set) + std::string(kSetRecord));
  if (!text.ok()) {
    // Sets made before records existed have none; nothing tells them from a set whose record
    // went, and they restore as they always did.
    return text.error().number() == error_number::kFileNotFound ? RecordState::kWithoutChecksums
                                                                : RecordState::kDamaged;
  }
  std::optional<SetRecord> record = Parse(text.value());
  if (!record) return RecordState::kDamaged;
  const RecordState state = record->verifiable() ? RecordState::kChecksums : RecordState::kWithoutChecksums;
  if (record_out != nullptr) *record_out = std::move(record);
  return state;
}

std::optional<SetRecord> SetRecord::Read(Context& ctx, std::string_view set) {
  std::optional<SetRecord> record;
  StateOf(ctx, set, &record);
  return record;
}

namespace {

// Reads a record's text, handing each entry to `on_entry` (a RecordedEntry&& without its path,
// and the path, valid for the call); false when the text is not a whole record of either form.
template <class OnEntry>
bool parse_record(std::string_view text, std::int64_t& made_ns, bool& verifiable, OnEntry&& on_entry) {
  std::string path_buffer;
  bool header = false;
  bool ended = false;
  std::size_t entries = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (ended) return false;  // nothing may follow the end
    if (!header) {
      if (line == kHeader) {
        verifiable = true;
      } else if (line != kFirstHeader) {
        return false;
      }
      header = true;
      continue;
    }
    const std::string_view kind = take_field(line);
    if (kind == "made") {
      if (!parse_number(line, made_ns)) return false;
    } else if (kind == "end") {
      std::size_t count = 0;
      if (!parse_number(line, count) || count != entries) return false;
      ended = true;
    } else if (kind == "F" || kind == "D") {
      RecordedEntry entry;
      entry.folder = kind == "D";
      if (!parse_number(take_field(line), entry.attributes, 16)) return false;
      const std::string_view size = take_field(line);
      const std::string_view modified = take_field(line);
      if (!entry.folder && (!parse_number(size, entry.size) || !parse_number(modified, entry.modified_ns))) {
        return false;
      }
      if (verifiable) {
        // A file recorded without its checksum ("-" digits) keeps none: it proves nothing.
        const std::string_view checksum = take_field(line);
        if (!entry.folder) {
          entry.checksum = ContentChecksum::Parse(checksum);
          if (!entry.checksum && checksum != std::string(32, '-')) return false;
        }
      }
      // Most paths have nothing escaped and are handed on where they lie in the text.
      std::string_view path = line;
      if (path.find('%') != std::string_view::npos) {
        auto unescaped = unescape_line_path(line);
        if (!unescaped) return false;
        path_buffer = std::move(*unescaped);
        path = path_buffer;
      }
      if (path.empty()) return false;
      on_entry(std::move(entry), path);
      ++entries;
    } else {
      return false;
    }
  }
  return ended;
}

// The key of a path in RecordedContents: the low half of its checksum.
std::uint64_t contents_key(std::string_view path) {
  return ChecksumOf(path).low;
}

}  // namespace

std::optional<SetRecord> SetRecord::Parse(std::string_view text) {
  SetRecord record;
  const bool whole = parse_record(text, record.made_ns_, record.verifiable_,
                                  [&record](RecordedEntry&& entry, std::string_view path) {
                                    entry.path = path;
                                    std::string key = KeyOf(entry.path);
                                    record.entries_[std::move(key)] = std::move(entry);
                                  });
  if (!whole) return std::nullopt;
  return record;
}

RecordedContents RecordedContents::Read(Context& ctx, std::string_view set) {
  auto text = ctx.host.read_file(WithClosingBackslash(set) + std::string(kSetRecord));
  if (!text.ok()) return {};
  return Parse(text.value());
}

RecordedContents RecordedContents::Parse(std::string_view text) {
  RecordedContents contents;
  // One entry a line at most: room for all at once, rather than growing (and moving) the
  // list, which for a large set touches twice its memory.
  contents.known_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  std::int64_t made_ns = 0;
  bool verifiable = false;
  const bool whole =
      parse_record(text, made_ns, verifiable, [&contents](RecordedEntry&& entry, std::string_view path) {
        if (entry.folder || !entry.checksum) return;
        contents.known_.push_back(
            Known{contents_key(path), entry.size, entry.modified_ns, *entry.checksum, entry.attributes});
      });
  if (!whole || !verifiable) return {};
  std::sort(contents.known_.begin(), contents.known_.end(),
            [](const Known& a, const Known& b) { return a.key < b.key; });
  return contents;
}

std::optional<RecordedCopy> RecordedContents::find(std::string_view path, std::int64_t size,
                                                   std::int64_t modified_ns) const {
  const std::uint64_t key = contents_key(path);
  auto it = std::lower_bound(known_.begin(), known_.end(), key,
                             [](const Known& known, std::uint64_t wanted) { return known.key < wanted; });
  for (; it != known_.end() && it->key == key; ++it) {
    if (it->size == size && it->modified_ns == modified_ns) {
      return RecordedCopy{FileContent{static_cast<std::uint64_t>(size), it->checksum}, it->attributes};
    }
  }
  return std::nullopt;
}

RecordOfSet::RecordOfSet(const std::string& set_host_path, const RecordedContents& contents)
    : set_(set_prefix(set_host_path)), contents_(contents) {}

std::optional<RecordedCopy> RecordOfSet::recorded(std::string_view saved, std::int64_t size,
                                                  std::int64_t modified_ns) const {
  const auto path = path_below_set(set_, saved);
  if (!path) return std::nullopt;
  return contents_.find(*path, size, modified_ns);
}

std::string SetRecord::KeyOf(std::string_view path) {
  std::string key = fold_case(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

const RecordedEntry* SetRecord::entry_of(std::string_view path) const {
  const auto found = entries_.find(KeyOf(path));
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::uint32_t> SetRecord::attributes_of(std::string_view path) const {
  const RecordedEntry* entry = entry_of(path);
  if (entry == nullptr) return std::nullopt;
  return entry->attributes;
}

Status WriteSetRecord(Context& ctx, std::string_view set, SetRecorder& recorder) {
  recorder.set_earlier({});
  return ctx.host.write_set_file(WithClosingBackslash(set) + std::string(kSetRecord),
                                 recorder.text_pieces(ctx.host.clock_ns()));
}

std::optional<MessageBox> AttributesNotKeptBox(const AttributeLosses& losses, std::string_view where,
                                               std::string_view after) {
  if (losses.losses().empty()) return std::nullopt;
  std::string text = "Some attributes could not be kept on the disk of " + std::string(where) + ":\n";
  std::size_t shown = 0;
  for (const auto& loss : losses.losses()) {
    if (shown++ == kItemsShown) break;
    text += "  " + loss.item + ": " + attribute_names(loss.lost) + "\n";
  }
  if (losses.losses().size() > kItemsShown) {
    text += "  and " + std::to_string(losses.losses().size() - kItemsShown) + " more\n";
  }
  text += reason_for(losses.losses().front().error) + " " + std::string(after);
  return warning_box(std::move(text), "Attributes not kept");
}

}  // namespace keldara
