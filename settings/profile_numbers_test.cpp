/*
 * Tests for LeadingNumber32 and ToInteger16. The helper turns a raised Error into nullopt after
 * checking that it is error 6 with the description Overflow. Each table row therefore lists either
 * the expected number or nullopt for an overflow.
 */
#include "settings/profile_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/error.h"

namespace keldara {
namespace {

// nullopt: the conversion raises error 6 "Overflow".
std::optional<std::int32_t> leading_number(const std::string& text) {
  try {
    return LeadingNumber32(text);
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), error_number::kOverflow) << text;
    EXPECT_EQ(error.description(), "Overflow");
    return std::nullopt;
  }
}

TEST(LeadingNumber32Test, TakesTheNumberATextBeginsWith) {
  const struct {
    std::string text;
    std::optional<std::int32_t> number;
  } cases[] = {
      {"20240115", 20240115},
      {"2024-01-15", 2024},  // a date written with dashes
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"  20240201", 20240201},
      {"20240201 ", 20240201},
      {"20240201x", 20240201},
      {"-7", -7},
      {"+7", 7},
      {"2.5", 2},  // halves go to the even neighbour
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"0.5", 0},
      {"-0.5", 0},
      {"0.49999999999999994", 0},  // the double just below a half
      {"4503599627370497", std::nullopt},
      {".75", 1},
      {"1e3", 1000},
      {"1E+2", 100},
      {"12e", 12},
      {"12e+", 12},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483647.4", 2147483647},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"-2147483649", std::nullopt},
      {"1e400", std::nullopt},
      {std::string(5000, '9'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leading_number(c.text), c.number) << '"' << c.text << '"';
  }
}

TEST(ToInteger16Test, RaisesOverflowOutsideSixteenBits) {
  // The bounds themselves convert unchanged.
  EXPECT_EQ(ToInteger16(0), 0);
  EXPECT_EQ(ToInteger16(32767), 32767);
  EXPECT_EQ(ToInteger16(-32768), -32768);
  // Each value is one past the 16-bit range or further, so reaching ADD_FAILURE means no overflow
  // was raised.
  for (const std::int64_t value : {32768LL, -32769LL, 40000LL, 2147483647LL}) {
    try {
      (void)ToInteger16(value);
      ADD_FAILURE() << value << " fits 16 bits";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), error_number::kOverflow);
    }
  }
}

}  // namespace
}  // namespace keldara
