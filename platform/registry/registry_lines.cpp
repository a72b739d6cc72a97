/*
 * Implements SourceLines, which reads a RegistrySource a piece at a time into one growing buffer
 * and cuts lines out of it. next searches for '\n' from where the last search stopped and calls
 * fill when none is found. fill slides the unread bytes to the front, grows the buffer when less
 * than a piece is free, and reads the next piece at source offset base_ + size_.
 */
#include "platform/registry/registry_lines.h"

#include <span>
#include <utility>

namespace keldara {

std::string_view SourceLines::peek(std::size_t count) {
  while (size_ - start_ < count && fill()) {
  }
  return held().substr(0, count);
}

std::optional<std::string_view> SourceLines::next() {
  std::size_t scanned = start_;
  while (true) {
    const std::size_t end = std::string_view(buffer_.get(), size_).find('\n', scanned);
    if (end != std::string_view::npos) return take(end, end + 1, false);
    scanned = size_;
    const std::size_t before = start_;
    if (!fill()) {
      // Text after the last line break becomes a final line flagged as unterminated.
      if (start_ < size_) return take(size_, size_, true);
      return std::nullopt;
    }
    // Bytes already searched are not searched again; scanned moves back by the same amount the
    // unread bytes moved.
    scanned -= before - start_;  // fill() moved the unread bytes to the front
  }
}

std::string_view SourceLines::take(std::size_t end, std::size_t next, bool unterminated) {
  std::string_view line(buffer_.get() + start_, end - start_);
  line_start_ = base_ + start_;
  start_ = next;
  unterminated_ = unterminated;
  ++number_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool SourceLines::fill() {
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
  // A piece shorter than asked marks the end, so no further read is tried.
  if (*got < kPiece) at_end_ = true;
  return *got > 0;
}

}  // namespace keldara
