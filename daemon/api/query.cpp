/*
 * Turns the raw query string of a request into typed records and holds the defaults and bounds
 * applied to them afterwards. Each `read_query` specialization fetches its members by name through
 * `single_value`, which goes over the whole string again for each member, so the order of the
 * pairs does not matter. The first member that fails ends the reading, and its reason comes back
 * as a `QueryRefusal` that `query_refusal_response` can turn into a 400. An absent number stays an
 * empty optional in the record until an `effective_*` function replaces it.
 */
#include "daemon/api/query.hpp"

#include <algorithm>
#include <charconv>

#include "core/local_day.hpp"
#include "core/percent_decode.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {
namespace {

using core::form_decode;

// The value of the one pair named `name`; none when absent.
std::expected<std::optional<std::string>, QueryRefusal> single_value(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for (auto& [key, value] : core::form_pairs(query)) {
    if (key != name) continue;
    // The loop runs on after a match so that a repeat is noticed: `days=7&days=7` is refused
    // although both values agree.
    if (found) return std::unexpected(QueryRefusal{"duplicate field `" + std::string(name) + "`"});
    found = std::move(value);
  }
  return found;
}

// Keeps three outcomes apart: a refusal, an empty optional when the member is absent, and the
// number. A member that is present with empty text is refused, not taken as absent.
std::expected<std::optional<std::uint64_t>, QueryRefusal> u64_member(std::string_view query, std::string_view name) {
  auto text = single_value(query, name);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<std::uint64_t>{};
  const auto number = parse_query_u64(**text);
  if (!number) return std::unexpected(QueryRefusal{std::string(name) + ": expected an unsigned 64-bit decimal number"});
  return number;
}

// The bounds apply to a given value and to the fallback alike. With fallback 100 and max 1000, an
// absent value gives 100, 0 gives 1 and 5000 gives 1000.
std::uint64_t clamp_or_default(std::optional<std::uint64_t> value, std::uint64_t fallback, std::uint64_t max) {
  return std::clamp<std::uint64_t>(value.value_or(fallback), 1, max);
}

}  // namespace

Response query_refusal_response(const QueryRefusal& refusal) {
  return make_response(http::status::bad_request, "Failed to deserialize query string: " + refusal.reason,
                       "text/plain; charset=utf-8");
}

std::optional<std::uint64_t> parse_query_u64(std::string_view text) {
  // `std::from_chars` does not accept a plus sign, so one is dropped here; "+5" reads as 5, while
  // "++5" fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // `std::all_of` is true for an empty range, so empty text, or a lone "+", needs its own test.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one more than 64 bits hold, and
  // `from_chars` reports it through `ec`.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_query_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

template <>
std::expected<LogTailQuery, QueryRefusal> read_query<LogTailQuery>(std::string_view query) {
  auto lines = u64_member(query, "lines");
  if (!lines) return std::unexpected(lines.error());
  return LogTailQuery{*lines};
}

template <>
std::expected<ActivityQuery, QueryRefusal> read_query<ActivityQuery>(std::string_view query) {
  ActivityQuery out;
  auto limit = u64_member(query, "limit");
  if (!limit) return std::unexpected(limit.error());
  out.limit = *limit;
  auto before = single_value(query, "before");
  if (!before) return std::unexpected(before.error());
  if (*before && (*before)->empty()) return std::unexpected(QueryRefusal{"before: expected an activity entry id"});
  out.before = std::move(*before);
  auto status = single_value(query, "status");
  if (!status) return std::unexpected(status.error());
  // The first `*status` asks whether the member was given; the doubled stars compare its text.
  if (*status && **status != "error" && **status != "all") {
    return std::unexpected(QueryRefusal{"status: expected `error` or `all`"});
  }
  // An empty optional compares unequal to the literal, so an absent `status` gives false, the same
  // as "all".
  out.errors_only = *status == "error";
  auto day = single_value(query, "day");
  if (!day) return std::unexpected(day.error());
  // The parsed day serves only as a check; the record keeps the text.
  if (*day && !core::parse_local_day(**day)) return std::unexpected(QueryRefusal{"day: expected a date YYYY-MM-DD"});
  out.day = std::move(*day);
  return out;
}

template <>
std::expected<SpendDaysQuery, QueryRefusal> read_query<SpendDaysQuery>(std::string_view query) {
  auto days = u64_member(query, "days");
  if (!days) return std::unexpected(days.error());
  return SpendDaysQuery{*days};
}

template <>
std::expected<NotificationsQuery, QueryRefusal> read_query<NotificationsQuery>(std::string_view query) {
  auto text = single_value(query, "unread");
  if (!text) return std::unexpected(text.error());
  if (!*text) return NotificationsQuery{};
  const auto flag = parse_query_bool(**text);
  if (!flag) return std::unexpected(QueryRefusal{"unread: provided string was not `true` or `false`"});
  return NotificationsQuery{flag};
}

std::uint64_t effective_lines(const LogTailQuery& query) { return clamp_or_default(query.lines, 100, 1000); }
std::uint64_t effective_limit(const ActivityQuery& query) { return clamp_or_default(query.limit, 50, ipc::kMostActivityPerPage); }
unsigned effective_days(const SpendDaysQuery& query) {
  // The cast loses nothing, as the value is already within 1 to 366.
  return static_cast<unsigned>(clamp_or_default(query.days, 30, 366));
}
bool unread_only(const NotificationsQuery& query) { return query.unread.value_or(false); }

}  // namespace vorn::daemon::api
