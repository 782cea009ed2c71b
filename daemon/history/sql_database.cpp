/*
 * Turns SQLite's result codes into values: a call that fails hands back an SqlError with the code
 * and a copy of the message. A Database prepares Statements, which are bound, stepped and reset
 * for their next use. A Transaction borrows the Database by pointer, so that object must neither
 * move nor end before it. Columns may be read only after a step that returned true, and before the
 * next step or reset.
 */
#include "daemon/history/sql_database.hpp"

#include <sqlite3.h>

#include <utility>

namespace vorn::daemon::history {
namespace {

// How long a connection waits for another one's lock (a second daemon on
// the same file) before its statement fails with "database is locked".
constexpr int kBusyWaitMs = 5000;

// The message belongs to the connection and later calls on it may replace it, so it is copied at
// once. Without a connection, the general text for the code is used.
SqlError error_of(sqlite3* db, int code) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqlError{code, text != nullptr ? text : sqlite3_errstr(code)};
}

// SQLite counts every allocation under a lock of the whole process, for
// figures nothing here reads. Only settable before SQLite's first use, so
// done once, before the first connection.
void leave_out_memory_statistics() {
  [[maybe_unused]] static const int done = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

bool SqlError::full() const { return (code & 0xff) == SQLITE_FULL; }

bool SqlError::damaged() const {
  // The low byte of an extended code is the primary one: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff is 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The result only repeats the failure of the last step, so it is dropped.
void Statement::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

SqlError Statement::error(int code) const { return error_of(sqlite3_db_handle(statement_.get()), code); }

// The unnamed Text lets bind_all call every overload alike. SQLite refuses to bind to a statement
// that was stepped and not yet reset.
SqlStatus Statement::bind_value(int index, std::int64_t value, Text) {
  const int rc = sqlite3_bind_int64(statement_.get(), index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

SqlStatus Statement::bind_value(int index, double value, Text) {
  const int rc = sqlite3_bind_double(statement_.get(), index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

// With SQLITE_STATIC SQLite reads the caller's bytes while stepping, so they must stay unchanged
// until the bindings are cleared.
SqlStatus Statement::bind_value(int index, std::string_view value, Text text) {
  const int rc = sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(),
                                     text == Text::Copied ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

SqlStatus Statement::bind_value(int index, std::nullopt_t, Text) {
  const int rc = sqlite3_bind_null(statement_.get(), index);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Taken before the reset, which is a further call on the same connection.
  SqlError failure = error(rc);
  sqlite3_reset(statement_.get());
  return std::unexpected(std::move(failure));
}

SqlStatus Statement::run() {
  while (true) {
    auto row = step();
    // The failed step has reset the statement but left its bindings; run_with clears them.
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(statement_.get());
  // A reset alone keeps the bindings, and with them pointers to borrowed text.
  sqlite3_clear_bindings(statement_.get());
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  // Asked after the text, since reading the text may convert the value and change its size. The
  // size also keeps zero bytes inside the text.
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

// With statements still open, the close is put off until the last is finalized.
void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqlError Database::error(int code) const { return error_of(db_.get(), code); }

SqlResult<Database> Database::open(const std::filesystem::path& path, Access access) {
  leave_out_memory_statistics();
  // Each connection is used by one thread at a time, so SQLite's own
  // per-connection mutex is left out.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
  flags |= access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before the check: a failed open usually still yields a connection, which holds the
  // message and must be closed.
  Database db(raw);
  if (rc != SQLITE_OK) return std::unexpected(db.error(rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyWaitMs);
  return db;
}

SqlStatus Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

// Compiles only the first statement in the text; anything after it is ignored.
SqlResult<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &raw, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return Statement(raw);
}

SqlResult<std::int64_t> Database::query_int(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row and a NULL column both give 0.
  return *row ? statement->int64(0) : 0;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_.get()); }

SqlResult<Transaction> Transaction::begin(Database& db, Kind kind) {
  if (auto begun = db.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN"); !begun) {
    return std::unexpected(begun.error());
  }
  // The temporary is moved into the result, which nulls its pointer, so its destructor rolls
  // nothing back.
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

SqlStatus Transaction::commit() {
  // Cleared first, so the destructor does not roll back again. It also means commit may be called
  // only once.
  Database* db = std::exchange(db_, nullptr);
  auto committed = db->exec("COMMIT");
  // A COMMIT that failed (a full disk) leaves the transaction open.
  if (!committed) (void)db->exec("ROLLBACK");
  return committed;
}

}  // namespace vorn::daemon::history
