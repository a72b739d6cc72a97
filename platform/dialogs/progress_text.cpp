/*
 * Formats the numbers of a CopyProgress as text: byte counts in units of 1024 with one decimal,
 * counts with a singular or plural noun, and a time left rounded to seconds, minutes or hours.
 * Totals and time left are left out while totals_known is false.
 */
#include "platform/dialogs/progress_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace keldara {
namespace {

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  // Below 1024 the count stays in whole bytes; above, each unit is 1024 of the one before, so 1536
  // bytes is 1.5 KB.
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // TB is the largest unit, so larger counts show as thousands of TB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string progress_counts_text(const CopyProgress& progress) {
  if (!progress.totals_known) {
    return counted(progress.items_done, "item", "items") + ", " + size_text(progress.bytes_done) + " so far";
  }
  return std::to_string(progress.items_done) + " of " + counted(progress.items_total, "item", "items") +
         ", " + size_text(progress.bytes_done) + " of " + size_text(progress.bytes_total);
}

std::string time_left_text(double seconds) {
  if (!(seconds > 0)) return "";
  // Rounded by hand, halves up: the maths library is not worth loading at every start for it.
  const auto whole = static_cast<std::uint64_t>(std::min(seconds, 1e9) + 0.5);
  // Under 90 seconds the count is shown in seconds, at least 1; 90 gives (90 + 30) / 60 = 2
  // minutes, and from 90 minutes on hours are rounded to the nearest.
  if (whole < 90) return counted(std::max<std::uint64_t>(whole, 1), "second", "seconds");
  if (whole < 90 * 60) return counted((whole + 30) / 60, "minute", "minutes");
  return counted((whole + 1800) / 3600, "hour", "hours");
}

std::string progress_time_left_text(const CopyProgress& progress) {
  return progress.totals_known ? time_left_text(progress.seconds_left) : std::string();
}

}  // namespace keldara
