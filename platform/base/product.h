#pragma once
// Facts about the program itself that its messages show.

#include <string_view>

namespace keldara::product {

inline constexpr std::string_view kName = "Keldara";
inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 0;
// The maker's addresses, named in the About box and in the "Internal Error" box.
inline constexpr std::string_view kMakerEmail = "support@keldara.example";
inline constexpr std::string_view kMakerWebAddress = "https://keldara.example";

}  // namespace keldara::product
