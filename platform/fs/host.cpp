#include "platform/fs/host.h"

#include <cstdio>
#include <utility>

namespace keldara {

std::string Date::yyyymmdd_text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
  return buffer;
}

Result<StampedFile> Host::read_stamped_file(std::string_view path) const {
  Result<FileStamp> stamp = this->stamp(path);
  if (!stamp.ok()) return stamp.error();
  Result<std::string> bytes = read_file(path);
  if (!bytes.ok()) return bytes.error();
  return StampedFile{stamp.value(), std::move(bytes).value()};
}

}  // namespace keldara
