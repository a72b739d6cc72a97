#include "backup/set_record.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "backup/backup_sets.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/copy/disk_attributes.h"
#include "platform/fs/host.h"

namespace keldara {
namespace {

constexpr std::string_view kHeader = "Keldara set record 1";
// A box names this many items at most; a whole folder of them would not fit on a screen.
constexpr std::size_t kItemsShown = 12;

std::string escape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[i + 1]);
    const int low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The next blank-separated field of `line`, taken off its front.
std::string_view take_field(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  const std::string_view field = line.substr(0, blank);
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
  return field;
}

template <class Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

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

}  // namespace

void AttributeLosses::attributes_not_kept(const CopiedEntry& entry, std::uint32_t lost, int error) {
  losses_.push_back(Loss{std::string(entry.source_item), lost, error});
}

SetRecorder::SetRecorder(std::string set_host_path) : set_(std::move(set_host_path)) {
  while (set_.size() > 1 && set_.back() == '/') set_.pop_back();
  set_ += '/';
}

void SetRecorder::saved(const CopiedEntry& entry) {
  if (entry.target.substr(0, set_.size()) != set_ || entry.source == nullptr) return;
  std::string path(entry.target.substr(set_.size()));
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  Entry& recorded = entries_[path];
  recorded.folder = (entry.attributes & attribute::kDirectory) != 0;
  recorded.attributes = entry.attributes;
  recorded.size = entry.source->st_size;
  recorded.modified_ns = nanoseconds_of(entry.source->st_mtim);
}

std::string SetRecorder::text(std::int64_t made_ns) const {
  std::string out(kHeader);
  out += "\r\nmade " + std::to_string(made_ns) + "\r\n";
  for (const auto& [path, entry] : entries_) {
    if (entry.folder) {
      out += "D " + hex(entry.attributes) + " - - ";
    } else {
      out += "F " + hex(entry.attributes) + " " + std::to_string(entry.size) + " " +
             std::to_string(entry.modified_ns) + " ";
    }
    out += escape(path) + "\r\n";
  }
  out += "end " + std::to_string(entries_.size()) + "\r\n";
  return out;
}

std::optional<SetRecord> SetRecord::Read(Context& ctx, std::string_view set) {
  auto text = ctx.host.read_file(WithClosingBackslash(set) + std::string(kSetRecord));
  if (!text.ok()) return std::nullopt;
  return Parse(text.value());
}

std::optional<SetRecord> SetRecord::Parse(std::string_view text) {
  SetRecord record;
  bool header = false;
  bool ended = false;
  std::size_t entries = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (ended) return std::nullopt;  // nothing may follow the end
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    const std::string_view kind = take_field(line);
    if (kind == "made") {
      if (!parse_number(line, record.made_ns_)) return std::nullopt;
    } else if (kind == "end") {
      std::size_t count = 0;
      if (!parse_number(line, count) || count != entries) return std::nullopt;
      ended = true;
    } else if (kind == "F" || kind == "D") {
      std::uint32_t attributes = 0;
      if (!parse_number(take_field(line), attributes, 16)) return std::nullopt;
      take_field(line);  // size
      take_field(line);  // modification time
      auto path = unescape(line);
      if (!path || path->empty()) return std::nullopt;
      record.attributes_[fold_case(*path)] = attributes;
      ++entries;
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  return record;
}

std::optional<std::uint32_t> SetRecord::attributes_of(std::string_view path) const {
  std::string key = fold_case(path);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  const auto found = attributes_.find(key);
  if (found == attributes_.end()) return std::nullopt;
  return found->second;
}

Status WriteSetRecord(Context& ctx, std::string_view set, const SetRecorder& recorder) {
  return ctx.host.write_file_atomic(WithClosingBackslash(set) + std::string(kSetRecord),
                                    recorder.text(ctx.host.clock_ns()));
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
  MessageBox box;
  box.text = std::move(text);
  box.title = "Attributes not kept";
  box.icon = Icon::kWarning;
  box.buttons = Buttons::kOk;
  return box;
}

}  // namespace keldara
