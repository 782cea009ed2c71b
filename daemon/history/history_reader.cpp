#include "daemon/history/history_reader.hpp"

#include <string>

#include <fmt/format.h>

#include "daemon/history/history_rows.hpp"

namespace vorn::daemon::history {
namespace {

constexpr std::size_t kBefore = 1;
constexpr std::size_t kErrors = 2;
constexpr std::size_t kDay = 4;

// The same text as the partial index's, so the index serves the query.
constexpr std::string_view kIsError = "(status_code NOT BETWEEN 200 AND 299 OR error_message IS NOT NULL)";

// Each combination has its own text, so each is planned with its index:
// ?1 the cursor, ?2 the day, ?3 the count.
std::string page_sql(std::size_t shape) {
  std::string where;
  const auto add = [&where](std::string_view term) {
    where += where.empty() ? " WHERE " : " AND ";
    where += term;
  };
  if (shape & kBefore) add("id < ?1");
  if (shape & kDay) add("day = ?2");
  if (shape & kErrors) add(kIsError);
  return fmt::format("SELECT {} FROM activity{} ORDER BY id DESC LIMIT ?3", kEntryColumns, where);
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

}  // namespace

SqlResult<HistoryReader> HistoryReader::open(const std::filesystem::path& path) {
  auto db = Database::open(path, Database::Access::ReadWrite);
  if (!db) return std::unexpected(db.error());
  // Read-write only so that it can join the WAL; it never writes.
  if (auto done = db->exec("PRAGMA query_only = ON"); !done) return std::unexpected(done.error());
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
  if (filter.day) day = day_number(*filter.day);
  // Unused parameters stay NULL; each text names only its own.
  if (auto bound = s.bind(filter.before, day, static_cast<std::int64_t>(n)); !bound) {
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
