#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vorn::core::platform {

// What the machine's clock reads at a moment, in its time zone (`TZ`, else
// /etc/localtime).
struct LocalReading {
  std::chrono::year_month_day date;
  // Since the local midnight, in whole seconds.
  std::chrono::seconds time_of_day{0};
  // Ahead of UTC: negative west of Greenwich.
  std::chrono::seconds utc_offset{0};
};

// The local reading of `t`; none when the C library cannot say (a year it
// cannot hold).
std::optional<LocalReading> local_reading_of(std::chrono::sys_seconds t);

// The first moment of `date` on the local clock: its midnight, or on a day
// whose clock jumps over midnight, the time it reads after the jump. None
// when the C library cannot say.
std::optional<std::chrono::sys_seconds> local_start_of(std::chrono::year_month_day date);

// Reads the time zone again (TZ, else /etc/localtime), so a zone changed
// while the program runs is used from then on.
void reload_time_zone();

// How many times the zone has been read again: what was worked out from an
// earlier reading may no longer hold. Any thread; a plain atomic load.
std::uint64_t time_zone_readings();

}  // namespace vorn::core::platform
