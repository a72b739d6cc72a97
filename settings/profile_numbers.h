#pragma once
// Number conversions shared by the readers of the settings file and the application profile.
// The stored numbers come from initialisation files a person may edit, so every conversion
// says what an out-of-range text does.

#include <cstdint>
#include <string_view>

namespace keldara {

// The 16-bit counts, modes and intervals of the files: a value outside -32768..32767 raises
// error 6 "Overflow", as assigning it to a 16-bit variable does.
std::int16_t ToInteger16(std::int64_t value);

// The number a text begins with, rounded to a whole number (halves to even), as the Date of
// the application profile is read: leading blanks are skipped; then an optional sign, digits
// with at most one decimal point and an optional exponent ("1.5e3"). A text that does not begin
// with a number gives 0; "2024-01-15" gives 2024. A result outside the signed 32-bit range
// raises error 6 "Overflow".
std::int32_t LeadingNumber32(std::string_view text);

}  // namespace keldara
