#include "platform/fs/host.h"

#include <cstdio>

namespace keldara {

std::string Date::yyyymmdd_text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
  return buffer;
}

}  // namespace keldara
