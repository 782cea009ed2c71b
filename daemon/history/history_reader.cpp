#include "daemon/history/history_reader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "daemon/activity/ulid.hpp"
#include "daemon/history/history_rows.hpp"

namespace vorn::daemon::history {
namespace {

// A read connection's page cache, in KiB: a page of the list reads a few
// dozen pages (the way down each tree, the rows of the page), a day's
// newest entries some hundred; SQLite's default keeps up to 2 MiB for each
// connection, and the file's pages stay in the system's cache anyway.
constexpr int kReaderCacheKib = 1024;

constexpr std::size_t kBefore = 1;
constexpr std::size_t kErrors = 2;
constexpr std::size_t kDay = 4;

// The same text as the partial index's, so the index serves the query.
constexpr std::string_view kIsError = "(status_code NOT BETWEEN 200 AND 299 OR error_message IS NOT NULL)";

// Each combination has its own text, so each is planned with its index:
// ?1 the cursor, ?2 the day, ?3 and ?4 the ids around the day, ?5 the count
// (named by every text, so all five may be bound).
// A day is found without an index of its own (which would cost every
// insert a third of its time): within the ids of its possible instants.
std::string page_sql(std::size_t shape) {
  std::string where;
  const auto add = [&where](std::string_view term) {
    where += where.empty() ? " WHERE " : " AND ";
    where += term;
  };
  if (shape & kBefore) add("id < ?1");
  if (shape & kDay) add("id >= ?3 AND id < ?4 AND day = ?2");
  if (shape & kErrors) add(kIsError);
  return fmt::format("SELECT {} FROM activity{} ORDER BY id DESC LIMIT ?5", kEntryColumns, where);
}

// Every row the statement gives, read by `read`; the statement is reset.
template <class Read>
auto all_rows(Statement& statement, Read read) -> SqlResult<std::vector<decltype(read(statement))>> {
  std::vector<decltype(read(statement))> out;
  while (true) {
    auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(read(statement));
  }
  statement.reset();
  return out;
}

SqlResult<std::optional<ActivityRecord>> first_row(Statement& statement) {
  auto row = statement.step();
  if (!row) return std::unexpected(row.error());
  std::optional<ActivityRecord> out;
  if (*row) out = read_entry(statement);
  statement.reset();
  return out;
}

// The ids of every instant whose local date, in any zone of the world
// (UTC-12 to UTC+14), can be `day`: a ULID begins with its millisecond.
std::pair<std::string, std::string> ids_around(core::LocalDay day) {
  using namespace std::chrono;
  const sys_days utc_midnight{day.time_since_epoch()};
  const auto millis = [](sys_time<hours> t) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration_cast<milliseconds>(t.time_since_epoch()).count()));
  };
  const std::array<unsigned char, 10> zeros{};
  return {format_ulid(millis(utc_midnight - hours{14}), zeros), format_ulid(millis(utc_midnight + hours{24 + 12}), zeros)};
}

}  // namespace

SqlResult<HistoryReader> HistoryReader::open(const std::filesystem::path& path) {
  auto db = Database::open(path, Database::Access::ReadWrite);
  if (!db) return std::unexpected(db.error());
  // Read-write only so that it can join the WAL; it never writes.
  if (auto done = db->exec(fmt::format("PRAGMA query_only = ON; PRAGMA cache_size = -{}", kReaderCacheKib)); !done) {
    return std::unexpected(done.error());
  }
  return HistoryReader(std::move(*db));
}

SqlResult<Statement*> HistoryReader::statement(std::optional<Statement>& slot, std::string_view sql) {
  if (!slot) {
    auto prepared = db_.prepare(sql);
    if (!prepared) return std::unexpected(prepared.error());
    slot = std::move(*prepared);
  }
  return &*slot;
}

SqlResult<std::vector<ActivityRecord>> HistoryReader::page(const ActivityFilter& filter, std::size_t n) {
  std::size_t shape = 0;
  if (filter.before) shape |= kBefore;
  if (filter.errors_only) shape |= kErrors;
  if (filter.day) shape |= kDay;
  auto query = statement(pages_[shape], page_sql(shape));
  if (!query) return std::unexpected(query.error());
  Statement& s = **query;
  std::optional<std::int64_t> day;
  std::optional<std::string> from;
  std::optional<std::string> to;
  if (filter.day) {
    day = day_number(*filter.day);
    std::tie(from, to) = ids_around(*filter.day);
  }
  // Unused parameters stay NULL; each text names only its own.
  if (auto bound = s.bind(filter.before, day, from, to, static_cast<std::int64_t>(n)); !bound) {
    s.reset();
    return std::unexpected(bound.error());
  }
  return all_rows(s, read_entry);
}

SqlResult<std::optional<ActivityRecord>> HistoryReader::get(std::string_view id) {
  auto query = statement(get_, fmt::format("SELECT {} FROM activity WHERE id = ?1", kEntryColumns));
  if (!query) return std::unexpected(query.error());
  if (auto bound = (*query)->bind(id); !bound) return std::unexpected(bound.error());
  return first_row(**query);
}

SqlResult<std::optional<ActivityRecord>> HistoryReader::last_for_tool(std::string_view tool_id) {
  auto query = statement(
      last_for_tool_, fmt::format("SELECT {} FROM activity WHERE tool_id = ?1 ORDER BY id DESC LIMIT 1", kEntryColumns));
  if (!query) return std::unexpected(query.error());
  if (auto bound = (*query)->bind(tool_id); !bound) return std::unexpected(bound.error());
  return first_row(**query);
}

SqlResult<std::vector<DayTotal>> HistoryReader::all_totals() {
  auto query = db_.prepare(fmt::format("SELECT {} FROM day_totals", kTotalColumns));
  if (!query) return std::unexpected(query.error());
  return all_rows(*query, read_total);
}

SqlResult<std::vector<ipc::NotificationEntry>> HistoryReader::notifications(std::size_t n) {
  auto query = db_.prepare(fmt::format(
      "SELECT {0} FROM (SELECT seq, {0} FROM notifications ORDER BY seq DESC LIMIT ?1) ORDER BY seq",
      kNotificationColumns));
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bind(static_cast<std::int64_t>(n)); !bound) return std::unexpected(bound.error());
  return all_rows(*query, read_notification);
}

}  // namespace vorn::daemon::history
