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
