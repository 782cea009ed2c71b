#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::core {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 in UTC: a fraction only when there is one, with 3, 6 or 9 digits
// (whole milliseconds, whole microseconds, otherwise), then "Z".
std::string format_rfc3339_utc(UtcTime t);

// RFC 3339 local time with milliseconds and the local offset ("Z" at zero).
std::string format_rfc3339_local_millis(UtcTime t);

// Reads RFC 3339 text with any offset and returns the instant.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// strftime-like UTC stamp "%Y-%m-%dT%H-%M-%S-%3fZ" used in snapshot names.
std::string format_snapshot_stamp(UtcTime t);

UtcTime utc_now();

}  // namespace vorn::core
