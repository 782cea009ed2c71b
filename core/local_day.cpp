#include "core/local_day.hpp"

#include <ctime>

#include <fmt/format.h>

namespace vorn::core {

LocalDay local_day_of(UtcTime t) {
  using namespace std::chrono;
  const std::time_t secs = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(t)));
  std::tm local{};
  if (localtime_r(&secs, &local) == nullptr) return LocalDay{floor<days>(t).time_since_epoch()};
  return LocalDay{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                  day{static_cast<unsigned>(local.tm_mday)}};
}

UtcTime start_of_local_day(LocalDay d) {
  using namespace std::chrono;
  const year_month_day ymd{d};
  std::tm local{};
  local.tm_year = int(ymd.year()) - 1900;
  local.tm_mon = static_cast<int>(unsigned(ymd.month())) - 1;
  local.tm_mday = static_cast<int>(unsigned(ymd.day()));
  local.tm_isdst = -1;
  // A midnight the clock skips is moved on by mktime to the time it reads
  // after the jump, the day's first moment.
  const std::time_t secs = std::mktime(&local);
  if (secs == static_cast<std::time_t>(-1)) return UtcTime{sys_days{ymd}.time_since_epoch()};
  return time_point_cast<UtcTime::duration>(system_clock::from_time_t(secs));
}

std::string format_local_time(UtcTime t) {
  using namespace std::chrono;
  const std::time_t secs = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(t)));
  std::tm local{};
  if (localtime_r(&secs, &local) == nullptr) return format_rfc3339_utc(t);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} (UTC{}{:02}:{:02})", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, offset < 0 ? '-' : '+', magnitude / 60,
                     magnitude % 60);
}

void reload_time_zone() { ::tzset(); }

std::string format_local_day(LocalDay d) {
  using namespace std::chrono;
  const year_month_day ymd{d};
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

std::string format_local_month(LocalDay d) {
  using namespace std::chrono;
  const year_month_day ymd{d};
  return fmt::format("{:04}-{:02}", int(ymd.year()), unsigned(ymd.month()));
}

std::optional<LocalDay> parse_local_day(std::string_view text) {
  using namespace std::chrono;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = starts[i]; k < starts[i] + lengths[i]; ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[k] - '0');
    }
  }
  const year_month_day ymd{year{parts[0]}, month{static_cast<unsigned>(parts[1])}, day{static_cast<unsigned>(parts[2])}};
  if (!ymd.ok()) return std::nullopt;
  return LocalDay{ymd};
}

LocalDay first_of_month(LocalDay d) {
  using namespace std::chrono;
  const year_month_day ymd{d};
  return LocalDay{ymd.year() / ymd.month() / day{1}};
}

}  // namespace vorn::core
