#pragma once
// Variant: the value that the Registry component reads and writes, of one of the kinds its
// callers pass — empty, a 16-bit or 32-bit integer, a text, or an array of bytes (positions
// 0 to size-1).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace keldara {

using Variant =
    std::variant<std::monostate, std::int16_t, std::int32_t, std::string, std::vector<std::uint8_t>>;

}  // namespace keldara
