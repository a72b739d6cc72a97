#pragma once
// Internal to the store's text (registry_store_text.h): its lines one by one, from a text in
// memory or from a source read a piece at a time, and what kind of line each is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/registry/registry_source.h"

namespace keldara {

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
  std::string_view peek(std::size_t count);
  void skip(std::size_t count) { start_ = std::min(start_ + count, size_); }

  std::optional<std::string_view> next();

  std::size_t number() const { return number_; }
  std::uint64_t line_start() const { return line_start_; }
  std::uint64_t position() const { return base_ + start_; }
  bool unterminated() const { return unterminated_; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  std::string_view held() const { return std::string_view(buffer_.get() + start_, size_ - start_); }
  std::string_view take(std::size_t end, std::size_t next, bool unterminated);
  // Drops what was read and reads one more piece; false at the end of the text. The buffer
  // is not cleared before it is read into, and grows only for a line longer than it.
  bool fill();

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
inline LineKind kind_of(std::string_view line) {
  if (line.empty() || line.front() == ';') return LineKind::kNothing;
  return line.front() == '[' ? LineKind::kHeader : LineKind::kValue;
}

}  // namespace keldara
