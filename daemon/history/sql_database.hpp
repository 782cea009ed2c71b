#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::daemon::history {

// SQLite through its C API, behind these two small classes: failures are
// values (the project's style, where SQLiteCpp throws), and they keep the
// extended result code, which says whether the disk is full or the file
// damaged. This is the one place that calls SQLite.

struct SqlError {
  int code = 0;  // SQLite's extended result code
  std::string text;

  // The disk, or the file's page limit, is full.
  bool full() const;
  // The file is not a database, or what it holds is damaged.
  bool damaged() const;
};

template <class T>
using SqlResult = std::expected<T, SqlError>;
using SqlStatus = SqlResult<void>;

// A statement prepared once and run many times. Values are only ever bound
// as parameters (?1, ?2, ...), never written into the SQL text.
class Statement {
 public:
  Statement() = default;

  // Binds the values to ?1, ?2, ... in order: integers, doubles, text, and
  // std::nullopt or an empty optional as NULL. Text is copied.
  template <class... V>
  SqlStatus bind(const V&... values) {
    return bind_all(Text::Copied, values...);
  }

  // One step: true when a row is ready to be read.
  SqlResult<bool> step();
  // Steps to the end (a statement that returns no rows) and resets.
  SqlStatus run();
  // Binds the values as `bind` does and runs, without copying text: the
  // values outlive the call, and the reset at its end lets go of them. For
  // the rows written by the thousand.
  template <class... V>
  SqlStatus run_with(const V&... values) {
    SqlStatus done = bind_all(Text::Borrowed, values...);
    if (done) done = run();
    if (!done) reset();
    return done;
  }
  // Ready to be bound and run again.
  void reset();

  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

  // Whether SQLite keeps a copy of bound text or reads the caller's.
  enum class Text { Copied, Borrowed };
  template <class... V>
  SqlStatus bind_all(Text text, const V&... values) {
    int index = 0;
    SqlStatus status;
    ((status = status ? bind_value(++index, values, text) : status), ...);
    return status;
  }
  SqlStatus bind_value(int index, std::int64_t value, Text);
  SqlStatus bind_value(int index, double value, Text);
  SqlStatus bind_value(int index, std::string_view value, Text text);
  SqlStatus bind_value(int index, std::nullopt_t, Text);
  SqlStatus bind_value(int index, const std::string& value, Text text) {
    return bind_value(index, std::string_view(value), text);
  }
  SqlStatus bind_value(int index, const char* value, Text text) {
    return bind_value(index, std::string_view(value), text);
  }
  template <std::integral T>
  SqlStatus bind_value(int index, T value, Text text) {
    return bind_value(index, static_cast<std::int64_t>(value), text);
  }
  template <class T>
  SqlStatus bind_value(int index, const std::optional<T>& value, Text text) {
    return value ? bind_value(index, *value, text) : bind_value(index, std::nullopt, text);
  }
  SqlError error(int code) const;

  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// One connection. Used by one thread at a time.
class Database {
 public:
  enum class Access { ReadWrite, ReadOnly };

  // Opens an existing file (never creates it; symbolic links are refused).
  static SqlResult<Database> open(const std::filesystem::path& path, Access access);

  // Runs SQL without parameters: schema, pragmas, transactions.
  SqlStatus exec(std::string_view sql);
  SqlResult<Statement> prepare(std::string_view sql);
  // The first column of the first row of a query without parameters.
  SqlResult<std::int64_t> query_int(std::string_view sql);
  // Rows changed by the last statement.
  std::int64_t changes() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit Database(sqlite3* db) : db_(db) {}
  SqlError error(int code) const;

  std::unique_ptr<sqlite3, Close> db_;
};

// BEGIN IMMEDIATE (the write lock at once) or a plain BEGIN (a read
// snapshot); rolled back when it ends without `commit`.
class Transaction {
 public:
  enum class Kind { Write, Read };
  static SqlResult<Transaction> begin(Database& db, Kind kind);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  SqlStatus commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
};

}  // namespace vorn::daemon::history
