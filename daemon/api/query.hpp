#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon::api {

// Why a query string was refused; answered by `query_refusal_response`.
struct QueryRefusal {
  std::string reason;
};

// 400, plain text: "Failed to deserialize query string: " and the reason.
Response query_refusal_response(const QueryRefusal& refusal);

// Decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_query_u64(std::string_view text);
// Exactly "true" or "false".
std::optional<bool> parse_query_bool(std::string_view text);

struct LogTailQuery {
  std::optional<std::uint64_t> lines;
};
struct ActivityQuery {
  std::optional<std::uint64_t> limit;
  // A page further back: the entries older than the one with this id.
  std::optional<std::string> before;
  // "error": only the answers that failed; "all" (the default): every one.
  bool errors_only = false;
  // Only the entries of this local day ("2025-03-09").
  std::optional<std::string> day;
};
struct SpendDaysQuery {
  std::optional<std::uint64_t> days;
};
struct NotificationsQuery {
  std::optional<bool> unread;
};

// Reads the query into its record: other names skipped, the record's name
// given twice or a value that does not convert refused.
template <class T>
std::expected<T, QueryRefusal> read_query(std::string_view query);
template <>
std::expected<LogTailQuery, QueryRefusal> read_query<LogTailQuery>(std::string_view query);
template <>
std::expected<ActivityQuery, QueryRefusal> read_query<ActivityQuery>(std::string_view query);
template <>
std::expected<NotificationsQuery, QueryRefusal> read_query<NotificationsQuery>(std::string_view query);
template <>
std::expected<SpendDaysQuery, QueryRefusal> read_query<SpendDaysQuery>(std::string_view query);

// The values the handlers use: default when absent, then the bounds.
std::uint64_t effective_lines(const LogTailQuery& query);   // 100, 1..1000
std::uint64_t effective_limit(const ActivityQuery& query);  // 50, 1..ipc::kMostActivityPerPage
unsigned effective_days(const SpendDaysQuery& query);       // 30, 1..366
bool unread_only(const NotificationsQuery& query);          // false

}  // namespace vorn::daemon::api
