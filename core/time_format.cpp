/*
 * Turns instants into three text forms and reads RFC 3339 text back into an instant. The two UTC
 * forms share one split into calendar fields, while the local form takes its date, time and offset
 * from the platform. Parsing checks the shape by position first, then the ranges, and does its
 * time arithmetic last.
 */
#include "core/time_format.hpp"

#include <fmt/format.h>

#include "core/platform/local_clock.hpp"

namespace vorn::core {
namespace {

using namespace std::chrono;

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  std::int64_t nanos;
};

Civil to_civil(UtcTime t) {
  // Rounds down rather than toward zero, so a moment before 1970 lands in its own day and in_day
  // is never negative: one nanosecond before the epoch is 23:59:59.999999999 on 1969-12-31.
  const auto day_start = floor<days>(t);
  const year_month_day ymd{day_start};
  const auto in_day = t - day_start;
  const hh_mm_ss<nanoseconds> hms{in_day};
  return Civil{int(ymd.year()),          unsigned(ymd.month()),         unsigned(ymd.day()),
               unsigned(hms.hours().count()), unsigned(hms.minutes().count()), unsigned(hms.seconds().count()),
               hms.subseconds().count()};
}

std::string fraction(std::int64_t nanos) {
  if (nanos == 0) return "";
  // Takes the shortest width that loses nothing: 120'000'000 gives ".120" and 120'500'000 gives
  // ".120500".
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // Text that is too short fails here, so callers may pass a position past the end.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string format_rfc3339_utc(UtcTime t) {
  const Civil c = to_civil(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     fraction(c.nanos));
}

std::string format_rfc3339_local_millis(UtcTime t) {
  // Rounding down keeps the milliseconds below between 0 and 999 for moments before 1970 too.
  const sys_seconds whole = floor<seconds>(t);
  // A moment the C library cannot place reads in UTC.
  const platform::LocalReading local = platform::local_reading_of(whole).value_or(
      platform::LocalReading{.date = year_month_day{floor<days>(whole)}, .time_of_day = whole - floor<days>(whole)});
  const long offset = local.utc_offset.count();
  const auto millis = duration_cast<milliseconds>(t - whole).count();
  std::string zone = "Z";
  if (offset != 0) {
    // The sign comes off before the division, so neither part turns negative: -12600 seconds gives
    // 3 and 30, written "-03:30".
    const long abs_off = offset < 0 ? -offset : offset;
    zone = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', abs_off / 3600, (abs_off % 3600) / 60);
  }
  const hh_mm_ss clock{local.time_of_day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}", int(local.date.year()), unsigned(local.date.month()),
                     unsigned(local.date.day()), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count(), millis, zone);
}

std::string format_snapshot_stamp(UtcTime t) {
  const Civil c = to_civil(t);
  // The division cuts off rather than rounds, so the last field stops at 999.
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}-{:03}Z", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     c.nanos / 1'000'000);
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The size test comes before the first fixed index, so s[4] to s[16] are in range whenever they
  // are read.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are read but dropped, and shorter fractions are scaled up below:
      // ".5" gives 5, then eight multiplications make it 500'000'000.
      if (count < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
  }
  // The zone is required; text that ends after the seconds or the fraction is refused.
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // ok() rejects days the month lacks, such as 30 February. A second of 60, a leap second, is
  // accepted and counts as the first second of the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  UtcTime t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se} + nanoseconds{nanos};
  // The offset says how far the written time is ahead of UTC, so it is taken away: 12:00+02:00
  // gives 120 minutes and the instant 10:00Z.
  return t - minutes{offset_minutes};
}

UtcTime utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

}  // namespace vorn::core
