#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "daemon/history/sql_database.hpp"

namespace vorn::daemon::history {

// The history file as found at start.
struct OpenedFile {
  // The writer's connection, ready: WAL, the schema current. None when the
  // history cannot be kept in the file for this run.
  std::optional<Database> db;
  // Why it cannot ("the file was written by a newer version of Vorn").
  std::optional<std::string> not_saved;
  // A damaged file set aside, and where it went.
  std::optional<std::string> set_aside;
};

// Opens the file, creating it (0600, in a 0700 folder) when missing. A file
// that is not a database, is cut short or fails the integrity check is
// renamed aside with a time stamp and a fresh one started; a file of a
// newer schema, and one of another account (or its -wal or -shm), is left
// alone. Never fails: the answer says what happened.
// `max_pages` limits the file's size (0: no limit).
OpenedFile open_history_file(const std::filesystem::path& path, std::int64_t max_pages = 0);

// The writer's settings on a connection: WAL, commits that survive the
// process being killed (a power cut may lose the last few), deleted
// content overwritten where that costs nothing.
SqlStatus configure_writer(Database& db, std::int64_t max_pages);

}  // namespace vorn::daemon::history
