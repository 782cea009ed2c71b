#include "daemon/history/history_schema.hpp"

#include <array>
#include <string>
#include <string_view>

namespace vorn::daemon::history {
namespace {

// Step n takes a file from version n to n + 1 (version 0: a new, empty
// file). A step is never changed once released; a change is a new step at
// the end. To add a column, append a step like the second, raise
// kSchemaVersion, and name the column in history_rows.cpp.
constexpr std::array<std::string_view, kSchemaVersion> kSteps = {
    // 1: the entries, the per-day totals and the notifications.
    R"sql(
CREATE TABLE activity (
  id TEXT PRIMARY KEY NOT NULL,  -- a ULID: text order is time order
  ts_ns INTEGER NOT NULL,        -- UTC, nanoseconds since 1970
  day INTEGER NOT NULL,          -- local date, days since 1970-01-01
  tool_id TEXT,
  model_used TEXT NOT NULL,
  tier_used TEXT NOT NULL,
  cost_usd REAL NOT NULL,
  latency_ms INTEGER NOT NULL,
  tokens_in INTEGER NOT NULL,
  tokens_out INTEGER NOT NULL,
  status_code INTEGER NOT NULL,
  error_message TEXT,
  usage_note TEXT
) WITHOUT ROWID;
CREATE INDEX activity_errors ON activity (id)
  WHERE status_code NOT BETWEEN 200 AND 299 OR error_message IS NOT NULL;
CREATE INDEX activity_by_tool ON activity (tool_id, id) WHERE tool_id IS NOT NULL;

-- Kept for ever; money in whole billionths of a dollar, so sums are exact.
CREATE TABLE day_totals (
  day INTEGER NOT NULL,
  tier TEXT NOT NULL,
  tool_id TEXT NOT NULL,  -- '' when the tool is not known
  requests INTEGER NOT NULL,
  cost_nusd INTEGER NOT NULL,
  savings_nusd INTEGER NOT NULL,
  PRIMARY KEY (day, tier, tool_id)
) WITHOUT ROWID;

CREATE TABLE notifications (
  seq INTEGER PRIMARY KEY,  -- list order
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  created_ns INTEGER NOT NULL,
  read INTEGER NOT NULL,
  deep_link TEXT
);
)sql",
    // 2: the model a request named, and the one sent in its place.
    R"sql(
ALTER TABLE activity ADD COLUMN requested_model TEXT;
ALTER TABLE activity ADD COLUMN sent_model TEXT;
)sql",
};

SqlStatus apply_step(Database& db, int from) {
  auto tx = Transaction::begin(db, Transaction::Kind::Write);
  if (!tx) return std::unexpected(tx.error());
  if (auto done = db.exec(kSteps[static_cast<std::size_t>(from)]); !done) return done;
  // The version cannot be a bound parameter of a pragma; it is our own number.
  if (auto done = db.exec("PRAGMA user_version = " + std::to_string(from + 1)); !done) return done;
  return tx->commit();
}

}  // namespace

SqlResult<SchemaFit> migrate(Database& db) {
  auto version = db.query_int("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (*version > kSchemaVersion) return SchemaFit::Newer;
  for (int from = static_cast<int>(*version); from < kSchemaVersion; ++from) {
    if (auto done = apply_step(db, from); !done) return std::unexpected(done.error());
  }
  return SchemaFit::Current;
}

}  // namespace vorn::daemon::history
