#include <algorithm>
#include <cstdint>

#include "platform/registry/registry_store_text.h"
#include "platform/registry/registry_value_codec.h"

namespace keldara {
namespace {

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

}  // namespace

bool write_registry_text(const StoredTree& tree, const std::function<bool(std::string_view)>& out) {
  TextOut text(out);
  text.append(kRegistryTextHeader);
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
