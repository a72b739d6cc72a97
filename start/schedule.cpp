#include "start/schedule.h"

#include "platform/fs/host.h"
#include "settings/ini/ini.h"
#include "settings/profile_numbers.h"

namespace keldara {

std::string StartupProfile(Context& ctx) {
  return ctx.host.application_folder() + "\\backup.ini";
}

Schedule ReadSchedule(Context& ctx) {
  const std::string profile = StartupProfile(ctx);
  // The four keys from one look at the file: a schedule read whole, and one look instead of
  // four at every start.
  Ini::Batch lookups(ctx.ini);
  Schedule schedule;
  schedule.Count = ToInteger16(ctx.ini.GetKeyInt(profile, "Startup", "Count"));
  schedule.Date = LeadingNumber32(ctx.ini.GetKeyStr(profile, "Startup", "Date"));
  schedule.Mode = ToInteger16(ctx.ini.GetKeyInt(profile, "Startup", "Mode"));
  schedule.Interval = ToInteger16(ctx.ini.GetKeyInt(profile, "Startup", "Interval"));
  return schedule;
}

bool BackupDue(const Schedule& schedule, std::int32_t today) {
  switch (schedule.Mode) {
    case 1:
      return true;
    case 2:
      return schedule.Count >= schedule.Interval;
    case 3:
      // In 64 bits, so a negative interval near the ends of the range cannot wrap around.
      return static_cast<std::int64_t>(today) - schedule.Interval >= schedule.Date;
    default:
      return false;
  }
}

}  // namespace keldara
