/*
 * Handles case-blind UTF-8 text and the number, date and name forms that messages show. fold_case
 * lowers ASCII directly. It decodes any other sequence, lowers the code point through the C.UTF-8
 * locale and encodes it again, and copies invalid bytes unchanged. equal_ignoring_case and
 * compare_ignoring_case take a byte-wise ASCII path when both texts are ASCII and compare folded
 * copies otherwise. The remaining helpers trim views, add the sign blank to numbers, and format
 * local times, grouped digits, byte sizes and names with control characters made visible.
 */
#include "platform/base/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace keldara {
namespace {

// The C.UTF-8 locale knows the case mappings of Unicode letters; it is built into glibc, so
// this needs nothing installed and touches no global locale.
locale_t utf8_locale() {
  // The locale is made once, on the first call; if newlocale fails it is null, and fold_case then
  // keeps non-ASCII letters as they are.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is not valid.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  // The lead byte sets the sequence length and how many payload bits it carries; each continuation
  // byte adds six more.
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    // Every continuation byte must have the form 10xxxxxx.
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length, which rejects overlong forms (C0 80 decodes to 0, below 0x80),
  // values past U+10FFFF and surrogates.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Expects a valid scalar value; the range of cp picks one to four bytes.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out += (b0 >= 'A' && b0 <= 'Z') ? static_cast<char>(b0 + 32) : static_cast<char>(b0);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode(text, i, cp);
    // Only the bad byte is copied, and decoding resumes at the next byte, so one invalid byte does
    // not swallow the text after it.
    if (len == 0) {
      out += text[i];
      ++i;
      continue;
    }
    const locale_t loc = utf8_locale();
    // The lowered code point may encode to a different length than the original, so the output
    // length can differ from the input's; reserve is only a hint.
    const auto lowered = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
    encode(lowered, out);
    i += len;
  }
  return out;
}

namespace {
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
}  // namespace

// Both compare without folded copies when the texts are ASCII, the common case of file, key and
// section names; folding keeps the length and order of ASCII text, so the results are the same.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Identical texts are equal without any scan.
  if (a.size() == b.size() && a == b) return true;
  if (is_ascii(a) && is_ascii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return ascii_lower(x) == ascii_lower(y);
           });
  }
  // Texts with any non-ASCII byte compare as folded copies, which is how "Привет" equals "пРИВЕТ".
  return fold_case(a) == fold_case(b);
}

int compare_ignoring_case(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
      const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "app" before "Apple".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  const std::string fa = fold_case(a);
  const std::string fb = fold_case(b);
  // Folded UTF-8 bytes sort in code point order; the result is narrowed to -1, 0 or 1.
  return fa.compare(fb) < 0 ? -1 : (fa == fb ? 0 : 1);
}

std::string_view trim_blanks(std::string_view text) {
  // All-blank or empty text gives an empty view; the result points into the caller's text and must
  // not outlive it.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return text;
}

std::string signed_number_text(std::int64_t value) {
  // Inserting the blank (rather than " " + text) also keeps GCC 12's -Wrestrict false alarm
  // out of optimised builds.
  std::string text = std::to_string(value);
  // Non-negative values get a blank where a minus would stand: 12 gives " 12", -1 gives "-1".
  if (value >= 0) text.insert(text.begin(), ' ');
  return text;
}

}  // namespace keldara

namespace keldara {

std::string local_date_time_text(std::int64_t ns_since_1970) {
  // Whole seconds only; the text has the form DD.MM.YYYY HH:MM, or "?" when localtime_r fails.
  const std::time_t seconds = static_cast<std::time_t>(ns_since_1970 / 1'000'000'000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return text;
}

std::string grouped_number_text(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that starts a group of three counted from the right: 1234567
    // gets commas at i=1 and i=4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string byte_count_text(std::uint64_t bytes) {
  // Below 1024 the exact count is shown, singular only for 1.
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Divides until the value is under 1024 or the unit is TiB, so 1536 gives "1.5 KiB" and anything
  // past 1024 TiB stays in TiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string shown_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII and every byte at or above 0x80 are kept; other control bytes become "\x"
    // and two upper-case digits, such as "\x01".
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0x0f];
    }
  }
  return shown;
}

}  // namespace keldara
