#pragma once
// Reading a tree back: every entry below a folder, and the content of the files a caller asks
// for, hashed as it is read (content_checksum.h). Checking a backup set reads every byte of it,
// so the walk reads the entries in the order the folders list them, never follows a link, and
// moves each file's bytes through one buffer of DataMover::kBufferSize that it reuses.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/copy/content_checksum.h"

namespace keldara {

// What a walk of read_tree meets; its callbacks come from the program's one thread.
class TreeReading {
 public:
  enum class Kind { kFile, kFolder, kLink, kOther };
  virtual ~TreeReading() = default;
  // An entry, by its path below the folder read ("\"-separated, names as stored). For a file,
  // true has its content read, which content() then tells. A folder is walked into afterwards.
  virtual bool entry(std::string_view path, Kind kind) = 0;
  // The content of the file `path` that entry() asked for; `error` is 0, or the errno that
  // stopped its read (`content` then means nothing).
  virtual void content(std::string_view path, const FileContent& content, int error) = 0;
  // The folder `path` could not be listed whole (`error`).
  virtual void unlisted(std::string_view path, int error) = 0;
  // `bytes` more were read; false stops the walk at once (the user's Cancel).
  virtual bool progress(std::uint64_t bytes) = 0;
};

// Walks the folder `root` (a host path). 0, or the errno when `root` itself cannot be opened as
// a folder.
int read_tree(const std::string& root, TreeReading& reading);

}  // namespace keldara
