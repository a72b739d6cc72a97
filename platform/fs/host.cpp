/*
 * Defines the Host parts that need no file system: date text, a stamp from stat, and the default
 * stamped read.
 */
#include "platform/fs/host.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

namespace keldara {

std::string Date::yyyymmdd_text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
  return buffer;
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), nanoseconds_of(st.st_mtim),
                   nanoseconds_of(st.st_ctim)};
}

Result<StampedFile> Host::read_stamped_file(std::string_view path) const {
  // The stamp is taken before the bytes, so an edit made during the read leaves the next stamp
  // different; either failure returns its error unchanged.
  Result<FileStamp> stamp = this->stamp(path);
  if (!stamp.ok()) return stamp.error();
  Result<std::string> bytes = read_file(path);
  if (!bytes.ok()) return bytes.error();
  return StampedFile{stamp.value(), std::move(bytes).value()};
}

}  // namespace keldara
