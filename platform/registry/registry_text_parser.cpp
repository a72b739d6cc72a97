#include "platform/registry/registry_store_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "platform/base/text.h"

namespace keldara {
namespace {

constexpr std::string_view kHeaderLine = "REGEDIT4";
constexpr std::uint32_t kTypeSz = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;
// Hex data is wrapped before this column, as the export wraps it.
constexpr std::size_t kWrapColumn = 76;

// Where the value grammar puts what it reads. The parse checks every line with a sink that
// keeps nothing; a key's values are decoded into real ones when they are asked for.
template <class Container>
class Into {
 public:
  explicit Into(Container& out) : out_(out) {}
  void clear() { out_.clear(); }
  void reserve(std::size_t size) { out_.reserve(size); }
  void append(const char* begin, const char* end) { out_.insert(out_.end(), begin, end); }
  void push(char c) { out_.push_back(static_cast<typename Container::value_type>(c)); }
  std::size_t size() const { return out_.size(); }

 private:
  Container& out_;
};

class Count {
 public:
  void clear() { size_ = 0; }
  void reserve(std::size_t) {}
  void append(const char* begin, const char* end) { size_ += static_cast<std::size_t>(end - begin); }
  void push(char) { ++size_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Reads a quoted text at the start of `text` ("\\" and "\"" are its escapes) into `out`; on
// success removes it from `text`. Runs without escapes go over whole.
template <class Sink>
bool take_quoted(std::string_view& text, Sink& out) {
  if (text.empty() || text.front() != '"') return false;
  std::size_t i = 1;
  while (true) {
    // A plain loop: find_first_of looks each character up in its set with a call of its own.
    std::size_t stop = i;
    while (stop < text.size() && text[stop] != '"' && text[stop] != '\\') ++stop;
    if (stop == text.size()) return false;  // no closing quote
    out.append(text.data() + i, text.data() + stop);
    if (text[stop] == '"') {
      text.remove_prefix(stop + 1);
      return true;
    }
    if (stop + 1 >= text.size() || (text[stop + 1] != '\\' && text[stop + 1] != '"')) return false;
    out.push(text[stop + 1]);
    i = stop + 2;
  }
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Comma-separated bytes of two hex digits at most; blanks around them are allowed. One pass
// over the text: a large value is most of a store's file.
template <class Sink>
bool parse_hex_bytes(std::string_view text, Sink& bytes) {
  text = trim_whitespace(text);
  if (text.empty()) return true;
  bytes.reserve(text.size() / 3 + 1);
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && is_space_or_tab(text[i])) ++i;
    int value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && digits <= 2; ++i, ++digits) {
      const int digit = hex_digit_value(text[i]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    if (digits == 0 || digits > 2) return false;
    bytes.push(static_cast<char>(value));
    while (i < text.size() && is_space_or_tab(text[i])) ++i;
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// The data part of a value line (after "="), with continuation lines already joined.
template <class Sink>
bool parse_data(std::string_view text, std::uint32_t& type, Sink& data) {
  text = trim_whitespace(text);
  data.clear();
  if (!text.empty() && text.front() == '"') {
    data.reserve(text.size());
    if (!take_quoted(text, data) || !trim_whitespace(text).empty()) return false;
    type = kTypeSz;
    data.push('\0');
    return true;
  }
  if (starts_with_ignoring_case(text, "dword:")) {
    const std::string_view digits = trim_whitespace(text.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : digits) {
      const int digit = hex_digit_value(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = kTypeDword;
    data.reserve(4);
    for (int shift = 0; shift < 32; shift += 8) data.push(static_cast<char>(value >> shift));
    return true;
  }
  if (!starts_with_ignoring_case(text, "hex")) return false;
  text.remove_prefix(3);
  type = kTypeBinary;
  if (!text.empty() && text.front() == '(') {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) return false;
    std::uint32_t value = 0;
    for (char c : text.substr(1, close - 1)) {
      const int digit = hex_digit_value(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    type = value;
    text.remove_prefix(close + 1);
  }
  if (text.empty() || text.front() != ':') return false;
  return parse_hex_bytes(text.substr(1), data);
}

// The lines of a text one by one, each without its line break (a closing "\r" of CR LF files
// removed), with their 1-based numbers and where they start.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    if (position_ >= text_.size()) return std::nullopt;
    start_ = position_;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(position_, end - position_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    position_ = end + 1;
    ++number_;
    return line;
  }
  std::size_t number() const { return number_; }
  // Where the last line read starts, and where the next one does.
  std::size_t line_start() const { return start_; }
  std::size_t position() const { return std::min(position_, text_.size()); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t start_ = 0;
  std::size_t number_ = 0;
};

// The lines of a source one by one, read a piece at a time into a buffer that is used over
// and over; a line lives until the next call. Tells each line's number, where it starts in the
// source and where the next one does, and whether the text ended without a line break.
class SourceLines {
 public:
  explicit SourceLines(const RegistrySource& source) : source_(source) {}

  // The first bytes of the text (fewer when it is shorter), without reading a line.
  std::string_view peek(std::size_t count) {
    while (size_ - start_ < count && fill()) {
    }
    return held().substr(0, count);
  }
  void skip(std::size_t count) { start_ = std::min(start_ + count, size_); }

  std::optional<std::string_view> next() {
    std::size_t scanned = start_;
    while (true) {
      const std::size_t end = std::string_view(buffer_.get(), size_).find('\n', scanned);
      if (end != std::string_view::npos) return take(end, end + 1, false);
      scanned = size_;
      const std::size_t before = start_;
      if (!fill()) {
        if (start_ < size_) return take(size_, size_, true);
        return std::nullopt;
      }
      scanned -= before - start_;  // fill() moved the unread bytes to the front
    }
  }

  std::size_t number() const { return number_; }
  std::uint64_t line_start() const { return line_start_; }
  std::uint64_t position() const { return base_ + start_; }
  bool unterminated() const { return unterminated_; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  std::string_view held() const { return std::string_view(buffer_.get() + start_, size_ - start_); }

  std::string_view take(std::size_t end, std::size_t next, bool unterminated) {
    std::string_view line(buffer_.get() + start_, end - start_);
    line_start_ = base_ + start_;
    start_ = next;
    unterminated_ = unterminated;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // Drops what was read and reads one more piece; false at the end of the text. The buffer
  // is not cleared before it is read into, and grows only for a line longer than it.
  bool fill() {
    if (at_end_) return false;
    std::copy(buffer_.get() + start_, buffer_.get() + size_, buffer_.get());
    base_ += start_;
    size_ -= start_;
    start_ = 0;
    if (capacity_ - size_ < kPiece) {
      const std::size_t capacity = std::max(capacity_ * 2, size_ + kPiece);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      std::copy(buffer_.get(), buffer_.get() + size_, bigger.get());
      buffer_ = std::move(bigger);
      capacity_ = capacity;
    }
    const std::optional<std::size_t> got =
        source_.read(base_ + size_, std::span(buffer_.get() + size_, kPiece));
    if (!got) {
      failed_ = true;
      at_end_ = true;
      return false;
    }
    size_ += *got;
    if (*got < kPiece) at_end_ = true;
    return *got > 0;
  }

  const RegistrySource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::uint64_t base_ = 0;  // where buffer_[0] stands in the source
  std::size_t start_ = 0;   // the first byte of the buffer not read yet
  std::size_t number_ = 0;
  std::uint64_t line_start_ = 0;
  bool unterminated_ = false;
  bool at_end_ = false;
  bool failed_ = false;
};

enum class LineKind { kNothing, kHeader, kValue };

// Blank lines and comments hold nothing; a line that starts with "[" is a key header.
LineKind kind_of(std::string_view line) {
  if (line.empty() || line.front() == ';') return LineKind::kNothing;
  return line.front() == '[' ? LineKind::kHeader : LineKind::kValue;
}

enum class ValueLine { kGood, kBad, kPastEnd };

// One value line (already trimmed, read from `lines`), and the lines it goes on over: its
// name and data into the sinks. `joined` is scratch room for data over several lines.
template <class Lines, class NameSink, class DataSink>
ValueLine parse_value_line(std::string_view line, Lines& lines, NameSink& name, std::uint32_t& type,
                           DataSink& data, std::string& joined) {
  std::string_view rest = line;
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else if (!take_quoted(rest, name) || name.size() == 0 || name.size() > kMaxValueNameLength) {
    return ValueLine::kBad;
  }
  rest = trim_whitespace(rest);
  if (rest.empty() || rest.front() != '=') return ValueLine::kBad;
  rest.remove_prefix(1);
  // Hex data may go on over lines that end with "\".
  std::string_view data_text = trim_whitespace(rest);
  if (!data_text.empty() && data_text.back() == '\\') {
    joined.assign(data_text.substr(0, data_text.size() - 1));
    while (true) {
      const std::optional<std::string_view> continued = lines.next();
      if (!continued) return ValueLine::kPastEnd;
      const std::string_view part = trim_whitespace(*continued);
      if (part.empty() || part.back() != '\\') {
        joined.append(part);
        break;
      }
      joined.append(part.substr(0, part.size() - 1));
    }
    data_text = joined;
  }
  return parse_data(data_text, type, data) ? ValueLine::kGood : ValueLine::kBad;
}

// The header's key path "ROOT\a\b": the index of its root, and its names below the root.
bool split_header(std::string_view path, int& root, std::vector<std::string_view>& names) {
  const std::size_t slash = path.find('\\');
  const std::string_view root_name = path.substr(0, slash);
  root = -1;
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (equal_ignoring_case(root_name, kRootKeys[i].name)) root = static_cast<int>(i);
  }
  names.clear();
  if (root < 0) return false;
  if (slash == std::string_view::npos) return true;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const std::size_t next = rest.find('\\');
    const std::string_view component = rest.substr(0, next);
    // An empty component (a doubled or closing "\") is not something the store writes.
    if (component.empty() || component.size() > kMaxKeyNameLength || !name_is_storable(component)) {
      return false;
    }
    names.push_back(component);
    if (names.size() > kMaxKeyDepth) return false;
    if (next == std::string_view::npos) return true;
    rest.remove_prefix(next + 1);
  }
}

// The keys of the last header read, root first. A file in the store's own order names each
// key right after its parent and its earlier siblings, so each header finds the keys above it
// here instead of searching. Keys are only appended while parsing; normalize() then sorts them
// and merges a key that the file names twice.
class HeaderChain {
 public:
  StoredKey* key_of(StoredTree& tree, int root, const std::vector<std::string_view>& names) {
    std::size_t common = 0;
    if (root == root_) {
      while (common < names.size() && common < names_.size() &&
             equal_ignoring_case(names[common], names_[common])) {
        ++common;
      }
    } else {
      root_ = root;
      keys_.assign(1, &tree.roots[static_cast<std::size_t>(root)]);
      names_.clear();
    }
    // Appending to a key's subkeys may move them, but only those past `common` are held here,
    // and they are replaced.
    keys_.resize(common + 1);
    names_.resize(common);
    for (std::size_t i = common; i < names.size(); ++i) {
      StoredKey& parent = *keys_.back();
      parent.subkeys.emplace_back();
      parent.subkeys.back().name.assign(names[i]);
      keys_.push_back(&parent.subkeys.back());
      names_.emplace_back(names[i]);
    }
    return keys_.back();
  }

 private:
  int root_ = -1;
  std::vector<StoredKey*> keys_;
  std::vector<std::string> names_;  // copies: the line they came from is gone by the next header
};

// Values of one name become one: the first keeps its place and spelling and takes the type
// and data of the last, as writing them one after the other does.
void merge_values(std::vector<StoredValue>& values) {
  if (values.size() < 2) return;
  // Most keys name each value once; they need no second list.
  if (values.size() <= 8) {
    bool twice = false;
    for (std::size_t i = 1; i < values.size() && !twice; ++i) {
      for (std::size_t k = 0; k < i && !twice; ++k)
        twice = equal_ignoring_case(values[k].name, values[i].name);
    }
    if (!twice) return;
  }
  std::vector<StoredValue> kept;
  kept.reserve(values.size());
  // A few values are compared directly; many go through an index of their folded names.
  const bool indexed = values.size() > 8;
  std::unordered_map<std::string, std::size_t> index;
  for (StoredValue& value : values) {
    std::optional<std::size_t> earlier;
    if (indexed) {
      const auto [slot, added] = index.try_emplace(fold_case(value.name), kept.size());
      if (!added) earlier = slot->second;
    } else {
      for (std::size_t k = 0; k < kept.size() && !earlier; ++k) {
        if (equal_ignoring_case(kept[k].name, value.name)) earlier = k;
      }
    }
    if (earlier) {
      kept[*earlier].type = value.type;
      kept[*earlier].data = std::move(value.data);
    } else {
      kept.push_back(std::move(value));
    }
  }
  values = std::move(kept);
}

// Sorts the subkeys of `key` and of every key below it, merging subkeys of one name (the
// first spelling stays; their value lines and subkeys are pooled in file order).
void normalize(StoredKey& key) {
  std::vector<StoredKey>& subkeys = key.subkeys;
  bool sorted = true;
  for (std::size_t i = 1; i < subkeys.size() && sorted; ++i) {
    sorted = compare_ignoring_case(subkeys[i - 1].name, subkeys[i].name) < 0;
  }
  if (!sorted) {
    std::vector<std::string> folded;
    folded.reserve(subkeys.size());
    for (const StoredKey& subkey : subkeys) folded.push_back(fold_case(subkey.name));
    std::vector<std::size_t> order(subkeys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    std::vector<StoredKey> merged;
    merged.reserve(subkeys.size());
    const std::string* last = nullptr;
    for (const std::size_t i : order) {
      if (last != nullptr && *last == folded[i]) {
        StoredKey& into = merged.back();
        for (const SourceRun run : subkeys[i].raw_values()) into.add_raw_values(subkeys[i].raw_source(), run);
        std::move(subkeys[i].subkeys.begin(), subkeys[i].subkeys.end(), std::back_inserter(into.subkeys));
        continue;
      }
      merged.push_back(std::move(subkeys[i]));
      last = &folded[i];
    }
    subkeys = std::move(merged);
  }
  for (StoredKey& subkey : subkeys) normalize(subkey);
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A type-1 value written as quoted text reads back the same bytes.
bool writes_as_quoted_text(const StoredValue& value) {
  if (value.type != kTypeSz || value.data.empty() || value.data.back() != 0) return false;
  return std::none_of(value.data.begin(), value.data.end() - 1,
                      [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

void append_value(std::string& out, const StoredValue& value) {
  const std::size_t line_start = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    append_quoted(out, value.name);
  }
  out += '=';
  if (writes_as_quoted_text(value)) {
    append_quoted(out,
                  std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  } else if (value.type == kTypeDword && value.data.size() == 4) {
    char buffer[16];
    const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                 (static_cast<std::uint32_t>(value.data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
    out += buffer;
  } else {
    char buffer[24];
    if (value.type == kTypeBinary) {
      out += "hex:";
    } else {
      std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
      out += buffer;
    }
    out.reserve(out.size() + value.data.size() * 3 + value.data.size() / 24 * 5);
    std::size_t column = out.size() - line_start;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
      if (i > 0) {
        out += ',';
        ++column;
        if (column + 3 > kWrapColumn) {
          out += "\\\n  ";
          column = 2;
        }
      }
      out += hex_digit(value.data[i] >> 4);
      out += hex_digit(value.data[i]);
      column += 2;
    }
  }
  out += '\n';
}

// The text on its way out: small pieces gathered into a buffer, large ones (a key's raw lines
// may be megabytes) passed on as they are, so a large store is never copied whole.
class TextOut {
 public:
  explicit TextOut(const std::function<bool(std::string_view)>& out) : out_(out) {}
  void append(std::string_view piece) {
    if (piece.size() >= kDirect) {
      flush();
      if (ok_) ok_ = out_(piece);
      return;
    }
    buffer_ += piece;
    if (buffer_.size() >= kBuffer) flush();
  }
  // The buffer for the form of decoded values; flushed when full.
  std::string& buffer() { return buffer_; }
  void maybe_flush() {
    if (buffer_.size() >= kBuffer) flush();
  }
  bool flush() {
    if (ok_ && !buffer_.empty()) ok_ = out_(buffer_);
    buffer_.clear();
    return ok_;
  }
  // Lines of a source, copied as they stand, a piece at a time.
  void append(const RegistrySource& source, SourceRun run) {
    while (ok_ && run.length > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(run.length, kBuffer));
      scratch_.clear();
      if (!source.read_into(run.offset, piece, scratch_) || scratch_.size() != piece) {
        ok_ = false;  // a store is never written without lines it had
        return;
      }
      append(scratch_);
      run.offset += piece;
      run.length -= piece;
    }
  }

 private:
  static constexpr std::size_t kDirect = 64 * 1024;
  static constexpr std::size_t kBuffer = 1024 * 1024;
  const std::function<bool(std::string_view)>& out_;
  std::string buffer_;
  std::string scratch_;
  bool ok_ = true;
};

void append_key(TextOut& out, const StoredKey& key, const std::string& path, bool is_root) {
  if (key.has_values() || (!is_root && key.subkeys.empty())) {
    out.append("[");
    out.append(path);
    out.append("]\n");
    if (!key.raw_values().empty()) {
      // Lines nobody asked about go back as they came.
      for (const SourceRun run : key.raw_values()) out.append(*key.raw_source(), run);
    } else {
      for (const StoredValue& value : key.values()) {
        append_value(out.buffer(), value);
        out.maybe_flush();
      }
    }
    out.append("\n");
  }
  for (const StoredKey& subkey : key.subkeys) append_key(out, subkey, path + '\\' + subkey.name, false);
}

// The subkey of that name in keys sorted by their folded names, or where it would go.
template <class Keys>
auto lower_bound_of(Keys& keys, std::string_view name) {
  return std::lower_bound(keys.begin(), keys.end(), name, [](const StoredKey& key, std::string_view wanted) {
    return compare_ignoring_case(key.name, wanted) < 0;
  });
}

template <class Key, class Keys>
Key* find_sorted(Keys& keys, std::string_view name) {
  const auto found = lower_bound_of(keys, name);
  if (found == keys.end() || compare_ignoring_case(found->name, name) != 0) return nullptr;
  return &*found;
}

template <class Value, class Values>
Value* find_named(Values& values, std::string_view name) {
  for (auto& value : values) {
    if (equal_ignoring_case(value.name, name)) return &value;
  }
  return nullptr;
}

}  // namespace

bool RegistrySource::read_into(std::uint64_t offset, std::size_t length, std::string& out) const {
  const std::size_t before = out.size();
  out.resize(before + length);
  const std::optional<std::size_t> got = read(offset, std::span(out.data() + before, length));
  out.resize(before + got.value_or(0));
  return got.has_value();
}

std::optional<std::size_t> TextSource::read(std::uint64_t offset, std::span<char> into) const {
  if (offset >= text_.size()) return 0;
  const std::string_view rest = std::string_view(text_).substr(static_cast<std::size_t>(offset), into.size());
  std::copy(rest.begin(), rest.end(), into.begin());
  return rest.size();
}

void StoredKey::add_raw_values(const RegistrySource* source, SourceRun run) {
  raw_source_ = source;
  raw_values_.push_back(run);
}

void StoredKey::decode() const {
  if (raw_values_.empty()) return;
  std::string text;
  std::string joined;
  for (const SourceRun run : raw_values_) {
    text.clear();
    // The parse checked these lines, so each one decodes; a source that can no longer be read
    // (a file cut short in place since) gives what it still holds.
    (void)raw_source_->read_into(run.offset, static_cast<std::size_t>(run.length), text);
    LineReader lines(text);
    while (const std::optional<std::string_view> line = lines.next()) {
      const std::string_view trimmed = trim_whitespace(*line);
      if (kind_of(trimmed) != LineKind::kValue) continue;
      StoredValue value;
      Into<std::string> name_sink(value.name);
      Into<std::vector<std::uint8_t>> data_sink(value.data);
      if (parse_value_line(trimmed, lines, name_sink, value.type, data_sink, joined) == ValueLine::kGood) {
        values_.push_back(std::move(value));
      }
    }
  }
  raw_values_.clear();
  raw_values_.shrink_to_fit();
  raw_source_ = nullptr;
  merge_values(values_);
}

const std::vector<StoredValue>& StoredKey::values() const {
  decode();
  return values_;
}
std::vector<StoredValue>& StoredKey::values() {
  decode();
  return values_;
}

StoredKey* StoredKey::find_subkey(std::string_view subkey_name) {
  return find_sorted<StoredKey>(subkeys, subkey_name);
}
const StoredKey* StoredKey::find_subkey(std::string_view subkey_name) const {
  return find_sorted<const StoredKey>(subkeys, subkey_name);
}
StoredValue* StoredKey::find_value(std::string_view value_name) {
  return find_named<StoredValue>(values(), value_name);
}
const StoredValue* StoredKey::find_value(std::string_view value_name) const {
  return find_named<const StoredValue>(values(), value_name);
}

StoredKey& StoredKey::add_subkey(std::string_view subkey_name) {
  const auto place = lower_bound_of(subkeys, subkey_name);
  if (place != subkeys.end() && compare_ignoring_case(place->name, subkey_name) == 0) return *place;
  StoredKey key;
  key.name = std::string(subkey_name);
  return *subkeys.insert(place, std::move(key));
}

void StoredKey::put_value(std::string_view value_name, std::uint32_t type, std::vector<std::uint8_t> data) {
  if (StoredValue* existing = find_value(value_name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  values_.push_back(StoredValue{std::string(value_name), type, std::move(data)});
}

int root_index(std::uint32_t root_handle) {
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    if (kRootKeys[i].handle == root_handle) return static_cast<int>(i);
  }
  return -1;
}

bool name_is_storable(std::string_view name) {
  return name.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

bool parse_registry_source(std::shared_ptr<const RegistrySource> source, StoredTree& tree,
                           RegistryTextProblem* problem) {
  tree = StoredTree{};
  auto fail = [&](std::size_t line_number, std::string reason) {
    if (problem != nullptr) *problem = RegistryTextProblem{line_number, std::move(reason)};
    return false;
  };
  auto line_text = [](std::size_t line_number) { return "line " + std::to_string(line_number); };
  auto cut_short = [&](std::size_t line_number) {
    return fail(line_number,
                "it ends in the middle of " + line_text(line_number) + ", as a file cut short does");
  };
  SourceLines lines(*source);
  auto unreadable = [&] { return fail(lines.number() + 1, "it cannot be read to its end"); };

  // A file of something else (a large file of junk, say) is refused by its first bytes,
  // before more of it is read.
  std::string_view head = lines.peek(3 + kHeaderLine.size());
  if (lines.failed()) return unreadable();
  if (head.empty()) {
    tree.source = std::move(source);
    return true;
  }
  if (head.starts_with("\xEF\xBB\xBF")) {
    lines.skip(3);
    head.remove_prefix(3);
  }
  const std::size_t compared = std::min(head.size(), kHeaderLine.size());
  if (head.substr(0, compared) != kHeaderLine.substr(0, compared)) {
    return fail(1, "it does not begin with the line REGEDIT4");
  }
  const std::optional<std::string_view> first = lines.next();
  if (!first || trim_whitespace(*first) != kHeaderLine) {
    if (lines.failed()) return unreadable();
    return fail(1, "it does not begin with the line REGEDIT4");
  }

  HeaderChain chain;
  std::vector<std::string_view> names;
  StoredKey* key = nullptr;
  std::string joined;
  // The value lines since the last header: from the first one's start to the last one's end.
  constexpr std::uint64_t kNoRun = ~std::uint64_t{0};
  std::uint64_t run_start = kNoRun;
  std::uint64_t run_end = 0;
  auto hand_over = [&] {
    if (key != nullptr && run_start != kNoRun)
      key->add_raw_values(source.get(), {run_start, run_end - run_start});
    run_start = kNoRun;
  };
  // A syntax error on the last line of a text without its closing line break is the cut.
  auto bad_line = [&](std::size_t line_number, std::string reason) {
    if (lines.unterminated()) return cut_short(lines.number());
    return fail(line_number, line_text(line_number) + std::move(reason));
  };
  while (const std::optional<std::string_view> next_line = lines.next()) {
    const std::size_t line_number = lines.number();
    const std::string_view line = trim_whitespace(*next_line);
    const LineKind kind = kind_of(line);
    if (kind == LineKind::kNothing) continue;
    if (kind == LineKind::kHeader) {
      int root = -1;
      if (line.size() < 3 || line.back() != ']' ||
          !split_header(line.substr(1, line.size() - 2), root, names)) {
        return bad_line(
            line_number,
            " is not a key header ([HKEY_...\\name\\...], names of 1 to 255 characters, at most 512 deep)");
      }
      hand_over();
      key = chain.key_of(tree, root, names);
      continue;
    }
    if (key == nullptr) return bad_line(line_number, " holds a value before any key header");
    const std::uint64_t start = lines.line_start();
    Count name;
    Count data;
    std::uint32_t type = 0;
    switch (parse_value_line(line, lines, name, type, data, joined)) {
      case ValueLine::kGood:
        break;
      case ValueLine::kBad:
        return bad_line(line_number, " is not a value (\"name\"=data or @=data)");
      case ValueLine::kPastEnd:
        if (lines.failed()) return unreadable();
        return bad_line(line_number, " goes on past the end of the file");
    }
    if (run_start == kNoRun) run_start = start;
    run_end = lines.position();
  }
  if (lines.failed()) return unreadable();
  // A file cut short mid-line lacks the closing line break that every written file has.
  if (lines.unterminated()) return cut_short(lines.number());
  hand_over();
  for (StoredKey& root : tree.roots) normalize(root);
  tree.source = std::move(source);
  return true;
}

bool parse_registry_text(std::string_view text, StoredTree& tree, RegistryTextProblem* problem) {
  return parse_registry_source(std::make_shared<const TextSource>(std::string(text)), tree, problem);
}

bool write_registry_text(const StoredTree& tree, const std::function<bool(std::string_view)>& out) {
  TextOut text(out);
  text.append(kHeaderLine);
  text.append("\n\n");
  for (std::size_t i = 0; i < kRootKeys.size(); ++i) {
    append_key(text, tree.roots[i], std::string(kRootKeys[i].name), true);
  }
  return text.flush();
}

std::string registry_text(const StoredTree& tree) {
  std::string all;
  (void)write_registry_text(tree, [&](std::string_view piece) {
    all += piece;
    return true;
  });
  return all;
}

}  // namespace keldara
