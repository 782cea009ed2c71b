/*
 * Converts between UTC moments and the local calendar through the C library's time zone state,
 * which the whole process shares. A counter goes up with each reload, so code that keeps converted
 * values can compare it with the count it saw earlier and work them out again.
 */
#include "core/platform/local_clock.hpp"

#include <time.h>

#include <atomic>
#include <ctime>

namespace vorn::core::platform {

std::optional<LocalReading> local_reading_of(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  const std::time_t secs = system_clock::to_time_t(t);
  std::tm local{};
  if (::localtime_r(&secs, &local) == nullptr) return std::nullopt;
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  return LocalReading{
      .date = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
              day{static_cast<unsigned>(local.tm_mday)},
      .time_of_day = hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec},
      .utc_offset = seconds{local.tm_gmtoff},
  };
}

std::optional<std::chrono::sys_seconds> local_start_of(std::chrono::year_month_day date) {
  using namespace std::chrono;
  std::tm local{};
  local.tm_year = int(date.year()) - 1900;
  local.tm_mon = static_cast<int>(unsigned(date.month())) - 1;
  local.tm_mday = static_cast<int>(unsigned(date.day()));
  // -1 lets mktime find out whether summer time holds on that date; a fixed 0 or 1 could shift the
  // result by an hour.
  local.tm_isdst = -1;
  // A midnight the clock skips is moved on by mktime to the time it reads
  // after the jump, the day's first moment.
  const std::time_t secs = std::mktime(&local);
  if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
  return time_point_cast<seconds>(system_clock::from_time_t(secs));
}

namespace {

std::atomic<std::uint64_t> zone_readings{0};

}  // namespace

void reload_time_zone() {
  ::tzset();
  // Counted after tzset, and with release order, so a thread that sees the new count also sees the
  // zone already read.
  zone_readings.fetch_add(1, std::memory_order_release);
}

std::uint64_t time_zone_readings() { return zone_readings.load(std::memory_order_acquire); }

}  // namespace vorn::core::platform
