#include "platform/registry/environment_strings.h"

#include <cstdlib>
#include <optional>

#include "platform/base/text.h"

extern char** environ;

namespace keldara {
namespace {

std::optional<std::string> environment_value(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  // The platform's variable names ignore case; this one's do not, so fall back to that.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos && equal_ignoring_case(text.substr(0, equals), name)) {
      return std::string(text.substr(equals + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string expand_environment_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const std::size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    if (auto value = environment_value(std::string(text.substr(i + 1, close - i - 1)))) {
      out += *value;
      i = close + 1;
    } else {
      // Not a reference after all: keep the "%" and look again from the next character, so
      // the closing "%" may still open a reference ("50% of %HOME%").
      out += '%';
      ++i;
    }
  }
  return out;
}

}  // namespace keldara
