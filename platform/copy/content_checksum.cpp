/*
 * Turns XXH3's 128-bit hashes into ContentChecksum values and their 32-digit hex text, and parses
 * that text back. Bytes are hashed at once (ChecksumOf) or in pieces through ContentHasher.
 * ContentHasher owns an XXH3 streaming state and counts the bytes added, so content() reports size
 * and checksum together.
 */
#include "platform/copy/content_checksum.h"

// Compiled into this file, not loaded from a shared library: the program's every start would
// otherwise map and relocate one more library for a run that usually hashes nothing.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

#include "platform/base/text.h"

namespace keldara {

struct ContentHasher::State {
  XXH3_state_t* xxh = nullptr;
};

std::string ContentChecksum::text() const {
  std::string out;
  append_text(out);
  return out;
}

void ContentChecksum::append_text(std::string& out) const {
  XXH128_canonical_t canonical;
  // The canonical digest is big-endian, so the text starts with the high half; Parse reverses
  // this.
  XXH128_canonicalFromHash(&canonical, XXH128_hash_t{low, high});
  char digits[2 * sizeof canonical.digest];
  char* next = digits;
  for (const unsigned char byte : canonical.digest) {
    *next++ = hex_digit(byte >> 4);
    *next++ = hex_digit(byte);
  }
  out.append(digits, sizeof digits);
}

std::optional<ContentChecksum> ContentChecksum::Parse(std::string_view text) {
  // Only exactly 32 hex digits, in either case, parse; any other text gives nullopt.
  if (text.size() != 32) return std::nullopt;
  XXH128_canonical_t canonical;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "a3" gives 10 * 16 + 3 = 163.
    canonical.digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  const XXH128_hash_t hash = XXH128_hashFromCanonical(&canonical);
  return ContentChecksum{hash.high64, hash.low64};
}

ContentChecksum ChecksumOf(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return ContentChecksum{hash.high64, hash.low64};
}

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  state_->xxh = XXH3_createState();
  // A failed state allocation throws, so no hasher exists with a null state.
  if (state_->xxh == nullptr) throw std::bad_alloc();
  // The state must be reset before the first update.
  reset();
}

ContentHasher::~ContentHasher() {
  XXH3_freeState(state_->xxh);
}

void ContentHasher::reset() {
  XXH3_128bits_reset(state_->xxh);
  size_ = 0;
}

void ContentHasher::add(const void* data, std::size_t size) {
  XXH3_128bits_update(state_->xxh, data, size);
  size_ += size;
}

FileContent ContentHasher::content() const {
  // Taking the digest leaves the state as it is, so add may still follow content().
  const XXH128_hash_t hash = XXH3_128bits_digest(state_->xxh);
  return FileContent{size_, ContentChecksum{hash.high64, hash.low64}};
}

}  // namespace keldara
