#include "backup/backup_sets.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/base/text.h"

namespace keldara {
namespace {

constexpr std::string_view kSetPrefix = "Backup ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips a run of digits from `at`; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at - start;
}

// The number grammar of the keep count, on a text already trimmed.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skip_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip_digits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skip_digits(text, at) == 0) return false;
  }
  return at == text.size();
}

// The conversion must not follow the process's locale: a window toolkit may set one whose
// decimal separator is a comma.
locale_t c_numeric_locale() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string BackupSetName(std::uint64_t number) {
  return std::string(kSetPrefix) + std::to_string(number);
}

std::optional<std::uint64_t> ParseBackupSetName(std::string_view name) {
  if (name.size() <= kSetPrefix.size() ||
      !equal_ignoring_case(name.substr(0, kSetPrefix.size()), kSetPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(kSetPrefix.size());
  // Twenty digits could exceed 64 bits; no rotation counts that far.
  if (digits.size() > 19 || digits.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

std::optional<double> ParseKeepCount(std::string_view text) {
  const std::string trimmed(trim_blanks(text));
  if (!is_decimal_number(trimmed)) return std::nullopt;
  return strtod_l(trimmed.c_str(), nullptr, c_numeric_locale());
}

std::string OldestSetName(std::string_view keep_text, double keep) {
  if (keep > 0) return std::string(kSetPrefix) + std::string(trim_blanks(keep_text));
  return BackupSetName(1);
}

double HighestSetToMove(double keep) {
  const double x = keep - 1;
  if (!std::isfinite(x)) return x;
  const double below = std::floor(x);
  const double fraction = x - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::string WithClosingBackslash(std::string_view folder) {
  std::string text(folder);
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

}  // namespace keldara
