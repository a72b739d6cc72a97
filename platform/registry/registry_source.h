#pragma once
// The text a registry tree is parsed from, read again later for its keys' raw value lines
// (registry_tree.h): a text in memory, or the store file itself, held open for as long as a
// tree needs it (registry_store.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace keldara {

class RegistrySource {
 public:
  virtual ~RegistrySource() = default;
  // Reads the bytes from `offset` on into `into`, as many as fit or as there are; nullopt when
  // they cannot be read. The count is less than the room only at the end of the text.
  virtual std::optional<std::size_t> read(std::uint64_t offset, std::span<char> into) const = 0;
  // Appends `length` bytes from `offset` on (fewer at the end of the text) to `out`.
  bool read_into(std::uint64_t offset, std::size_t length, std::string& out) const;
};

// A text in memory as a source.
class TextSource final : public RegistrySource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  std::optional<std::size_t> read(std::uint64_t offset, std::span<char> into) const override;

 private:
  std::string text_;
};

// A run of whole lines of a source: where it starts and how long it is.
struct SourceRun {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace keldara
