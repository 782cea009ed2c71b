#pragma once

#include "daemon/history/sql_database.hpp"

namespace vorn::daemon::history {

// The version of the history file this build writes.
inline constexpr int kSchemaVersion = 2;

enum class SchemaFit {
  Current,  // brought to kSchemaVersion (or already there)
  Newer,    // written by a newer build: left exactly as it is
};

// Brings the file forward to kSchemaVersion, one step per transaction, so
// a file is always at some version, never between two. A file of a newer
// version is not touched: going back could lose what it holds.
SqlResult<SchemaFit> migrate(Database& db);

}  // namespace vorn::daemon::history
