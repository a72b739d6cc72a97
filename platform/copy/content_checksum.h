#pragma once
// The checksum of a file's content that a backup set records for every file it saves, so that
// a set can prove later that its copies still hold what was saved (a failing disk, a stray edit,
// a bad cable). XXH3 with 128 bits: it detects damage, not an attacker, and it is fast enough to
// run over every byte a copy moves without slowing the copy.
//
// Its text is the 32 hexadecimal digits of the canonical (big-endian) form, the digits that
// `xxh128sum` prints for the same bytes, so a user can check a copy by hand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace keldara {

struct ContentChecksum {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const ContentChecksum&) const = default;

  std::string text() const;
  // The same digits, added to the end of `out`.
  void append_text(std::string& out) const;
  // nullopt unless `text` is exactly 32 hexadecimal digits.
  static std::optional<ContentChecksum> Parse(std::string_view text);
};

// The checksum of `bytes` in one piece.
ContentChecksum ChecksumOf(std::string_view bytes);

// What a read of a file's whole content found: how many bytes and their checksum.
struct FileContent {
  std::uint64_t size = 0;
  ContentChecksum checksum;
  bool operator==(const FileContent&) const = default;
};

// Takes a file's bytes piece by piece, as a copy or a read moves them.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  // Starts over, for the next file.
  void reset();
  void add(const void* data, std::size_t size);
  FileContent content() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

}  // namespace keldara
