#include "core/local_day.hpp"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "core/platform/local_clock.hpp"

namespace vorn::core {

namespace {

// The instants [start, end) of one local day, as a thread last worked them
// out: one comparison answers the many questions of the same day, where
// each reading of the calendar takes the C library's lock.
struct DaySpan {
  std::uint64_t zone_reading = ~std::uint64_t{0};
  UtcTime start{};
  UtcTime end{};
  LocalDay day{};
  // The offset from UTC is the same all day, so the local time, and with it
  // the date, only goes forward: `day` holds for every instant. A day the
  // clock changes on is read from the calendar each time.
  bool one_offset = false;
};

// The local date of the instant and the offset from UTC then.
std::pair<LocalDay, std::chrono::seconds> calendar_of(UtcTime t) {
  using namespace std::chrono;
  const auto reading = platform::local_reading_of(floor<seconds>(t));
  if (!reading) return {LocalDay{floor<days>(t).time_since_epoch()}, seconds{0}};
  return {LocalDay{reading->date}, reading->utc_offset};
}

}  // namespace

LocalDay local_day_of(UtcTime t) {
  thread_local DaySpan span;
  const std::uint64_t reading = platform::time_zone_readings();
  if (span.zone_reading == reading && span.start <= t && t < span.end) {
    return span.one_offset ? span.day : calendar_of(t).first;
  }
  const auto [day, offset] = calendar_of(t);
  const UtcTime start = start_of_local_day(day);
  const UtcTime end = start_of_local_day(day + std::chrono::days{1});
  if (start <= t && t < end) {
    const bool one_offset =
        calendar_of(start).second == offset && calendar_of(end - std::chrono::seconds{1}).second == offset;
    span = DaySpan{reading, start, end, day, one_offset};
  }
  return day;
}

UtcTime start_of_local_day(LocalDay d) {
  using namespace std::chrono;
  const year_month_day ymd{d};
  const auto start = platform::local_start_of(ymd);
  if (!start) return UtcTime{sys_days{ymd}.time_since_epoch()};
  return time_point_cast<UtcTime::duration>(*start);
}

std::string format_local_time(UtcTime t) {
  using namespace std::chrono;
  const auto reading = platform::local_reading_of(floor<seconds>(t));
  if (!reading) return format_rfc3339_utc(t);
  const long offset = duration_cast<minutes>(reading->utc_offset).count();
  const long magnitude = offset < 0 ? -offset : offset;
  const hh_mm_ss clock{reading->time_of_day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} (UTC{}{:02}:{:02})", int(reading->date.year()),
                     unsigned(reading->date.month()), unsigned(reading->date.day()), clock.hours().count(),
                     clock.minutes().count(), offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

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
