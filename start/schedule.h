#pragma once
// The schedule of the unattended run, kept in section Startup of the application profile:
//
//   Mode 0  no automatic backup
//   Mode 1  a backup at every start
//   Mode 2  a backup when Count >= Interval; otherwise Count goes up by one
//   Mode 3  a backup when today - Interval >= Date, both dates as numbers yyyymmdd
//   other   no backup
//
// Mode 3 compares the numbers, not calendar days: across a month's end the number jumps (from
// 20240131 to 20240201 by 70), so there the backup comes due early. A Date of 0 (never written)
// makes it due at once; a Date later than today (the clock was set back) holds it back.

#include <cstdint>
#include <string>

#include "ui/form/context.h"

namespace keldara {

struct Schedule {
  std::int16_t Count = 0;     // starts counted since the last backup
  std::int32_t Date = 0;      // day of the last backup as yyyymmdd
  std::int16_t Mode = 0;      // 0 to 3
  std::int16_t Interval = 0;  // N of every N starts or every N days
};

// The application profile as the unattended run names it; the same file as
// ApplicationProfile(), since file names compare without case.
std::string StartupProfile(Context& ctx);

// Reads Count, Date, Mode and Interval, in this order. A missing key reads as 0; Date is the
// number its text begins with. A value beyond its range (16 bits, Date 32 bits) raises error 6.
Schedule ReadSchedule(Context& ctx);

// Whether the schedule holds a backup on the day `today` (yyyymmdd).
bool BackupDue(const Schedule& schedule, std::int32_t today);

}  // namespace keldara
