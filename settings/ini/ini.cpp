#include "settings/ini/ini.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/fs/host.h"
#include "settings/ini/ini_document.h"
#include "settings/ini/ini_text.h"

namespace keldara {
namespace {

using ini::IniDocument;

// A file modified this recently may be rewritten again without its stamp changing: file times
// are only as fine as the file system's clock tick (a jiffy on Linux file systems, two seconds
// on FAT disks). Such a parse is trusted only after its bytes are read again and compared.
constexpr std::int64_t kSettleNanoseconds = 3'000'000'000;

// How many files' parses are kept; a program run touches a handful (two profiles and the index
// files of the sets being browsed), so this bounds memory without costing re-parses.
constexpr std::size_t kMaxCachedFiles = 64;
constexpr std::size_t kMaxAliases = 256;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

enum class FileState {
  kUnknown,     // not looked at yet, or dropped after a failed write
  kMissing,     // no such file: reads give defaults, a write creates it
  kPresent,     // parsed from the bytes in `raw`
  kUnreadable,  // there, but not readable (a folder, no permission): defaults, and no write,
                // since a write would replace contents that were never seen
};

struct CachedFile {
  FileState state = FileState::kUnknown;
  std::optional<Error> unreadable;  // why, in state kUnreadable
  IniDocument doc;
  std::string raw;  // the bytes `doc` was parsed from or written as
  FileStamp stamp;
  bool settled = false;  // the stamp alone proves the bytes unchanged
  bool pending = false;  // changed inside a batch, not written yet
  std::string write_path;
};

// The last stamp seen under a path text and the cache key it resolved to. While the stamp
// under that text stays the same the text still names the same file, so the resolution (a
// walk of the folders) need not be repeated.
struct Alias {
  FileStamp stamp;
  std::string key;
};

bool is_absence(const Error& error) {
  return error.number() == error_number::kFileNotFound || error.number() == error_number::kPathNotFound;
}

}  // namespace

struct Ini::Impl {
  explicit Impl(Host& h) : host(h) {}

  Host& host;
  int batch_depth = 0;
  // Keyed by the resolved host path, folded, so that "\Backup.ini" and "\backup.ini" share
  // one parse (and one pending change inside a batch) even before the file exists.
  std::unordered_map<std::string, CachedFile> files;
  std::unordered_map<std::string, Alias> aliases;
  std::vector<std::string> pending_order;
  // The first failure of the outermost batch's calls and writes, for Batch::Commit; `refused`
  // tells that it was a call that could not be carried out (nothing of the batch is written).
  std::optional<Error> batch_failure;
  bool refused = false;
  // Inside a batch: the path texts looked at so far and the cache keys they led to. Each file
  // is looked at on disk once per batch, so a long run of reads or writes (a settings load of
  // thousands of keys, the restore lists' lookups on every keystroke) costs one host call per
  // file, not one per key.
  std::unordered_map<std::string, std::string> looked_at;
  // Writes lost so far and why the last one was (Ini::lost_writes).
  int lost = 0;
  std::optional<Error> last_lost;
  // Why the last look at a file failed, for a write it then loses.
  std::optional<Error> last_look_error;

  void lose(Error why) {
    ++lost;
    last_lost = std::move(why);
  }

  // The file's current parse, or nullptr when the path names no file (empty, unmapped drive).
  std::pair<const std::string*, CachedFile*> open(std::string_view path) {
    if (path.empty()) return {nullptr, nullptr};
    if (batch_depth > 0 && !looked_at.empty()) {
      if (const auto known = looked_at.find(std::string(path)); known != looked_at.end()) {
        const auto slot = files.find(known->second);
        if (slot != files.end()) return {&slot->first, &slot->second};
      }
    }
    auto [key, file] = look(path);
    if (batch_depth > 0 && key != nullptr) looked_at.try_emplace(std::string(path), *key);
    return {key, file};
  }

  // The file's parse after a look at the disk (its stamp, and its bytes when they may differ).
  std::pair<const std::string*, CachedFile*> look(std::string_view path) {
    const auto alias = aliases.find(std::string(path));
    if (alias == aliases.end()) return first_look(path);
    const Result<FileStamp> stamp = host.stamp(path);
    const std::string* key = nullptr;
    if (stamp.ok() && alias->second.stamp == stamp.value()) key = &alias->second.key;
    std::string resolved_key;
    if (key == nullptr) {
      const Result<std::filesystem::path> resolved = host.resolve(path);
      if (!resolved.ok()) {
        last_look_error = resolved.error();
        return {nullptr, nullptr};
      }
      resolved_key = fold_case(resolved.value().string());
      if (stamp.ok()) {
        // The path is known already, so the aliases do not grow.
        alias->second = {stamp.value(), resolved_key};
        key = &alias->second.key;
      } else {
        key = &resolved_key;
      }
    }

    const auto slot = slot_for(*key);
    CachedFile& file = slot->second;
    if (file.pending) return {&slot->first, &file};  // a batch's own changes win

    if (!stamp.ok()) {
      unread(file, stamp.error());
      return {&slot->first, &file};
    }
    if (file.state == FileState::kPresent && file.stamp == stamp.value() && file.settled) {
      return {&slot->first, &file};
    }

    const std::int64_t read_at = now_ns();
    Result<std::string> bytes = host.read_file(path);
    if (!bytes.ok()) {
      unread(file, bytes.error());
      return {&slot->first, &file};
    }
    take(file, std::move(bytes).value(), stamp.value(), read_at);
    return {&slot->first, &file};
  }

  // The first look at a path as written: it is found once for its key, then read with the
  // stamp of what was read, instead of a stamp, a key and a read that each find it anew. A
  // program's start looks at its settings this way.
  std::pair<const std::string*, CachedFile*> first_look(std::string_view path) {
    const Result<std::filesystem::path> resolved = host.resolve(path);
    if (!resolved.ok()) {
      last_look_error = resolved.error();
      return {nullptr, nullptr};
    }
    const auto slot = slot_for(fold_case(resolved.value().string()));
    CachedFile& file = slot->second;
    if (file.pending) return {&slot->first, &file};  // a batch's own changes win

    const std::int64_t read_at = now_ns();
    Result<StampedFile> read = host.read_stamped_file(path);
    if (!read.ok()) {
      unread(file, read.error());
      return {&slot->first, &file};
    }
    StampedFile& stamped = read.value();
    if (aliases.size() >= kMaxAliases) aliases.clear();
    aliases[std::string(path)] = Alias{stamped.stamp, slot->first};
    take(file, std::move(stamped.bytes), stamped.stamp, read_at);
    return {&slot->first, &file};
  }

  // The cache's entry for the file whose key is `key`, made when there is none.
  std::unordered_map<std::string, CachedFile>::iterator slot_for(std::string key) {
    if (files.size() >= kMaxCachedFiles && !files.contains(key)) evict();
    return files.try_emplace(std::move(key)).first;
  }

  // Records why the file could not be looked at or read: missing, or there and unreadable.
  void unread(CachedFile& file, const Error& why) {
    if (!is_absence(why)) last_look_error = why;
    forget(file, is_absence(why) ? FileState::kMissing : FileState::kUnreadable, why);
  }

  // Takes the bytes read at `read_at` under `stamp` as the file's content.
  static void take(CachedFile& file, std::string bytes, const FileStamp& stamp, std::int64_t read_at) {
    if (!(file.state == FileState::kPresent && file.raw == bytes)) {
      file.doc = IniDocument::parse(bytes);
      file.raw = std::move(bytes);
      file.state = FileState::kPresent;
    }
    // When the bytes changed after the stamp was taken, the next stamp differs and the file
    // is read again, so pairing the older stamp with these bytes is safe.
    file.stamp = stamp;
    file.settled = read_at - file.stamp.modified_ns >= kSettleNanoseconds &&
                   read_at - file.stamp.changed_ns >= kSettleNanoseconds;
  }

  static void forget(CachedFile& file, FileState state, std::optional<Error> why = std::nullopt) {
    file.state = state;
    file.unreadable = std::move(why);
    file.doc = IniDocument();
    file.raw.clear();
    file.settled = false;
  }

  void evict() {
    std::erase_if(files, [](const auto& entry) { return !entry.second.pending; });
  }

  // Runs `change` on the file's parse; writes the file now, or marks it for the batch's end.
  // Notes the first failure of the outermost batch; a refusal drops everything at Commit.
  void note(Error error, bool refusal) {
    if (batch_depth == 0) return;
    if (refusal) refused = true;
    if (!batch_failure) batch_failure = std::move(error);
  }

  template <class Change>
  void modify(std::string_view path, Change change) {
    last_look_error.reset();
    const auto [key, file] = open(path);
    if (file == nullptr) {
      const Error why = last_look_error.value_or(Error::path_not_found());
      lose(why);
      note(Error(why.number(), "the path names no file that can be reached (" + why.description() + ")",
                 std::string(path)),
           true);
      return;
    }
    if (file->state == FileState::kUnreadable || file->state == FileState::kUnknown) {
      // The reason is kept with the file: inside a batch the file is looked at only once.
      const Error why = file->unreadable.value_or(last_look_error.value_or(Error::path_file_access()));
      lose(why);
      note(Error(why.number(), "it cannot be read, so it is not written (" + why.description() + ")",
                 std::string(path)),
           true);
      return;
    }
    if (!change(file->doc)) return;
    if (batch_depth > 0) {
      if (!file->pending) {
        file->pending = true;
        file->write_path.assign(path);
        pending_order.push_back(*key);
      }
      return;
    }
    write(*key, path);
  }

  void write(const std::string& key, std::string_view path) {
    const auto slot = files.find(key);
    if (slot == files.end()) return;
    CachedFile& file = slot->second;
    std::string text = file.doc.serialize();
    const Status written = host.write_file_atomic(path, text);
    const Result<FileStamp> stamp = written.ok() ? host.stamp(path) : Result<FileStamp>(written.error());
    // After a failed write the parse holds a change the disk does not; drop it so the next
    // call reads what is really there. The same when the file on disk is not what was
    // written (another program got in between).
    if (!written.ok()) lose(written.error());
    if (!stamp.ok() || stamp.value().size != static_cast<std::int64_t>(text.size())) {
      if (!written.ok()) {
        note(Error(written.error().number(), written.error().description(), std::string(path)), false);
      } else {
        note(Error(error_number::kPathFileAccess, "another program changed the file as it was written",
                   std::string(path)),
             false);
      }
      files.erase(slot);
      return;
    }
    file.raw = std::move(text);
    file.state = FileState::kPresent;
    file.stamp = stamp.value();
    file.settled = false;
    file.pending = false;
  }

  // Writes the pending files in order. With `stop_at_failure`, a failure drops the changes
  // of the files not written yet instead of writing them.
  void flush(bool stop_at_failure = false) {
    std::vector<std::string> order;
    order.swap(pending_order);
    looked_at.clear();
    for (const std::string& key : order) {
      const auto slot = files.find(key);
      if (slot == files.end() || !slot->second.pending) continue;
      if (stop_at_failure && batch_failure) {
        files.erase(slot);
        continue;
      }
      const std::string path = slot->second.write_path;
      slot->second.pending = false;
      write(key, path);
    }
  }

  // Drops the changes held for the batch: the files are read again at the next call.
  void discard() {
    for (const std::string& key : pending_order) files.erase(key);
    pending_order.clear();
    looked_at.clear();
  }

  // Every entry point ends here on an unexpected failure (out of memory on a huge file, say):
  // the cache may be half-changed, so it is dropped, and the caller sees the default.
  void reset() noexcept {
    files.clear();
    aliases.clear();
    pending_order.clear();
    looked_at.clear();
  }
};

Ini::Ini(Host& host) : impl_(std::make_unique<Impl>(host)) {}

Ini::~Ini() = default;

std::string Ini::GetKeyStr(std::string_view strFile, std::string_view strSection, std::string_view strKey) {
  try {
    const auto [key, file] = impl_->open(strFile);
    if (file == nullptr) return {};
    const std::optional<std::string_view> raw = file->doc.find(strSection, strKey);
    return raw ? ini::key_string(*raw) : std::string();
  } catch (const std::exception&) {
    impl_->reset();
    return {};
  }
}

std::int32_t Ini::GetKeyInt(std::string_view strFile, std::string_view strSection, std::string_view strKey) {
  try {
    const auto [key, file] = impl_->open(strFile);
    if (file == nullptr) return 0;
    const std::optional<std::string_view> raw = file->doc.find(strSection, strKey);
    return raw ? ini::key_int(*raw) : 0;
  } catch (const std::exception&) {
    impl_->reset();
    return 0;
  }
}

void Ini::SetKeyString(std::string_view strFile, std::string_view strSection, std::string_view strKey,
                       std::string_view strData) {
  try {
    if (strData.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      impl_->note(Error(error_number::kInvalidProcedureCall,
                        "the value of " + std::string(strKey) +
                            " holds a line break, which an initialisation "
                            "file cannot hold",
                        std::string(strFile)),
                  true);
    }
    impl_->modify(strFile, [&](IniDocument& doc) { return doc.set(strSection, strKey, strData); });
  } catch (const std::exception&) {
    impl_->reset();
    impl_->lose(Error::out_of_memory());
  }
}

void Ini::DeleteSection(std::string_view strFile, std::string_view strSection) {
  try {
    impl_->modify(strFile, [&](IniDocument& doc) { return doc.delete_section(strSection); });
  } catch (const std::exception&) {
    impl_->reset();
    impl_->lose(Error::out_of_memory());
  }
}

void Ini::DeleteKey(std::string_view strFile, std::string_view strSection, std::string_view strKey) {
  try {
    impl_->modify(strFile, [&](IniDocument& doc) { return doc.delete_key(strSection, strKey); });
  } catch (const std::exception&) {
    impl_->reset();
    impl_->lose(Error::out_of_memory());
  }
}

int Ini::lost_writes() const {
  return impl_->lost;
}

std::optional<Error> Ini::last_lost_write() const {
  return impl_->last_lost;
}

Ini::Batch::Batch(Ini& ini) : ini_(ini) {
  if (ini_.impl_->batch_depth++ == 0) {
    ini_.impl_->batch_failure.reset();
    ini_.impl_->refused = false;
  }
}

Ini::Batch::~Batch() {
  if (--ini_.impl_->batch_depth > 0 || committed_) return;
  try {
    ini_.impl_->flush();
  } catch (const std::exception&) {
    ini_.impl_->reset();
    ini_.impl_->lose(Error::out_of_memory());
  }
}

Status Ini::Batch::Commit() {
  committed_ = true;
  Impl& impl = *ini_.impl_;
  try {
    if (impl.refused) {
      impl.discard();
    } else {
      impl.flush(/*stop_at_failure=*/true);
    }
  } catch (const std::exception&) {
    impl.reset();
    if (!impl.batch_failure) impl.batch_failure = Error::out_of_memory();
  }
  if (impl.batch_failure) return *impl.batch_failure;
  return Status::success();
}

}  // namespace keldara
