#pragma once
// The texts a progress window shows, shared by the console and the Qt windows so that both
// say the same: what was copied (with the totals only once the copy has counted them, never
// "3143 of 0 items") and the time left in the unit people read.

#include <cstdint>
#include <string>

#include "platform/dialogs/dialog_port.h"

namespace keldara {

// A byte count as people read it: "512 bytes", "1.5 MB".
std::string size_text(std::uint64_t bytes);

// "1 of 4 items, 1.5 KB of 3.0 MB" once the totals are known; "1 item, 1.5 KB so far" before.
std::string progress_counts_text(const CopyProgress& progress);

// "12 seconds", "1 minute", "3 hours"; "" when the estimate is unknown (0 or less).
std::string time_left_text(double seconds);
// The time left of a copy; "" until the copy has counted its work, as any estimate before
// that is a guess.
std::string progress_time_left_text(const CopyProgress& progress);

}  // namespace keldara
