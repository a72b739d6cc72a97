#include "settings/profile_numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/base/error.h"

namespace keldara {
namespace {

// The whole number nearest `value`, halves to the even neighbour: what nearbyint gives under the
// default rounding mode, without the maths library, which the program would otherwise load at
// every start for this one call. A double of 2^52 or more has no fraction, so adding 2^52 to a
// smaller magnitude leaves the processor to round the fraction away, ties to even, and taking
// it off again is exact.
double round_half_to_even(double value) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  const double magnitude = std::fabs(value);
  if (!(magnitude < kNoFraction)) return value;  // whole already, or not a number
  return std::copysign((magnitude + kNoFraction) - kNoFraction, value);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the number at the start of `text` (sign, digits, one point, exponent); 0 when
// there is none. An exponent counts only when digits follow it, so "12e" is the number 12.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

std::int16_t ToInteger16(std::int64_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
    throw Error::overflow();
  }
  return static_cast<std::int16_t>(value);
}

std::int32_t LeadingNumber32(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const std::size_t length = number_length(text);
  if (length == 0) return 0;
  // strtod wants a NUL-terminated text and reads the C locale's decimal point, which is the
  // point the files are written with.
  const std::string number(text.substr(0, length));
  const double value = std::strtod(number.c_str(), nullptr);
  // Halves go to the even neighbour (banker's rounding, as whole-number conversions do); the
  // range test comes after rounding, so 2147483647.4 still fits.
  const double rounded = round_half_to_even(value);
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<std::int32_t>::min() ||
      rounded > std::numeric_limits<std::int32_t>::max()) {
    throw Error::overflow();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace keldara
