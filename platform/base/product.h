#pragma once
// Facts about the program itself that its messages show.

#include <string_view>

#include "platform/base/version.h"

namespace keldara::product {

inline constexpr std::string_view kName = "Keldara";
// kVersionMajor, kVersionMinor and kVersionRevision come from version.h.

// The maker's addresses, named in the About box and in the "Internal Error" box.
inline constexpr std::string_view kMakerEmail = "support@keldara.example";
inline constexpr std::string_view kMakerWebAddress = "https://keldara.example";

}  // namespace keldara::product
