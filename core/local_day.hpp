#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/time_format.hpp"

namespace vorn::core {

// A calendar date of the machine's time zone, the day a person calls
// "today". `TZ` is honoured (platform::reload_time_zone reads it again); a
// day on which the clock changes is simply 23 or 25 hours long.
using LocalDay = std::chrono::local_days;

// The local date of the instant.
LocalDay local_day_of(UtcTime t);

// The instant the local day begins: its midnight, or on a day whose clock
// jumps over midnight, the first local time it has.
UtcTime start_of_local_day(LocalDay day);

// "2025-03-10 00:00 (UTC-07:00)": the local time of the instant with its
// offset from UTC.
std::string format_local_time(UtcTime t);

// "2025-03-09", and the month "2025-03".
std::string format_local_day(LocalDay day);
std::string format_local_month(LocalDay day);
// Exactly "YYYY-MM-DD" naming a real date.
std::optional<LocalDay> parse_local_day(std::string_view text);

LocalDay first_of_month(LocalDay day);

}  // namespace vorn::core
