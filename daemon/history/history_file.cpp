#include "daemon/history/history_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/platform/owned_path.hpp"
#include "core/time_format.hpp"
#include "daemon/history/history_schema.hpp"

namespace vorn::daemon::history {
namespace {

namespace fs = std::filesystem;

// The writer's page cache, in KiB. It appends at the right edge of each
// tree (a few pages), deletes expired entries at the left edge and adds to
// the day totals, and its transactions are short: its working set is a few
// dozen pages, where SQLite's default keeps up to 2 MiB.
constexpr int kWriterCacheKib = 256;

// Files SQLite keeps beside the database in WAL mode.
constexpr const char* kCompanions[] = {"-wal", "-shm"};

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += suffix;
  return out;
}

// An empty file is an empty database; made 0600 here because SQLite would
// make it with the process's umask. Its WAL and shared-memory files take
// the database file's mode.
core::Status create_empty(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return {};
  if (auto made = core::create_folders(path.parent_path(), 0700); !made) return made;
  core::AtomicWriteOptions options{.new_file_mode = 0600, .force_mode = true, .flush_data = false,
                                   .flush_folder = true};
  return core::replace_file_atomically(path, "", options);
}

// Empty when the file reads as a whole, sound database; else what is wrong.
std::optional<std::string> damage_of(Database& db) {
  auto check = db.prepare("PRAGMA quick_check");
  if (!check) return check.error().text;
  auto row = check->step();
  if (!row) return row.error().text;
  if (!*row) return "the integrity check gave no answer";
  std::string first = check->text(0);
  if (first == "ok") return std::nullopt;
  return first;
}

// The file and its companions renamed to "<name>.damaged-<stamp>"; the
// new name of the file, or why it could not be moved.
std::expected<std::string, std::string> set_aside(const fs::path& path) {
  const std::string suffix = ".damaged-" + core::format_snapshot_stamp(core::utc_now());
  const fs::path target = with_suffix(path, suffix);
  std::error_code ec;
  fs::rename(path, target, ec);
  if (ec) return std::unexpected(ec.message());
  for (const char* companion : kCompanions) {
    const fs::path from = with_suffix(path, companion);
    if (fs::exists(fs::symlink_status(from, ec))) fs::rename(from, with_suffix(target, companion), ec);
  }
  return target.filename().string();
}

struct Attempt {
  std::optional<Database> db;
  std::optional<std::string> damage;     // the file must be set aside
  std::optional<std::string> not_saved;  // the file must be left alone
};

Attempt try_open(const fs::path& path, std::int64_t max_pages) {
  auto db = Database::open(path, Database::Access::ReadWrite);
  if (!db) {
    if (db.error().damaged()) return {std::nullopt, db.error().text, std::nullopt};
    return {std::nullopt, std::nullopt, fmt::format("cannot open {}: {}", core::display_path(path), db.error().text)};
  }
  // The version is read before anything is checked or written: a newer
  // file is never touched, also not to set it aside.
  auto version = db->query_int("PRAGMA user_version");
  if (!version) {
    if (version.error().damaged()) return {std::nullopt, version.error().text, std::nullopt};
    return {std::nullopt, std::nullopt, version.error().text};
  }
  if (*version > kSchemaVersion) {
    return {std::nullopt, std::nullopt,
            fmt::format("{} was written by a newer version of Vorn (schema {}); it is left as it is",
                        core::display_path(path), *version)};
  }
  if (auto damage = damage_of(*db)) return {std::nullopt, damage, std::nullopt};
  if (auto configured = configure_writer(*db, max_pages); !configured) {
    if (configured.error().damaged()) return {std::nullopt, configured.error().text, std::nullopt};
    return {std::nullopt, std::nullopt, configured.error().text};
  }
  auto migrated = migrate(*db);
  if (!migrated) {
    if (migrated.error().damaged()) return {std::nullopt, migrated.error().text, std::nullopt};
    return {std::nullopt, std::nullopt, migrated.error().text};
  }
  return {std::move(db).value(), std::nullopt, std::nullopt};
}

// The file or one of its companions when it is another account's: it may
// read or change it whatever the folder's mode, so none of it is used.
std::optional<fs::path> foreign_part(const fs::path& path) {
  if (const auto found = core::platform::inspect_path(path); found.exists && !found.own) return path;
  for (const char* companion : kCompanions) {
    const fs::path file = with_suffix(path, companion);
    if (const auto found = core::platform::inspect_path(file); found.exists && !found.own) return file;
  }
  return std::nullopt;
}

}  // namespace

SqlStatus configure_writer(Database& db, std::int64_t max_pages) {
  // journal_mode answers a row, which exec ignores.
  if (auto done = db.exec(fmt::format("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                      "PRAGMA secure_delete = FAST; PRAGMA cache_size = -{}",
                                      kWriterCacheKib));
      !done) {
    return done;
  }
  if (max_pages > 0) return db.exec(fmt::format("PRAGMA max_page_count = {}", max_pages));
  return {};
}

OpenedFile open_history_file(const fs::path& path, std::int64_t max_pages) {
  OpenedFile out;
  if (const auto foreign = foreign_part(path)) {
    out.not_saved = fmt::format("{} belongs to another account; it is left as it is", core::display_path(*foreign));
    return out;
  }
  if (auto made = create_empty(path); !made) {
    out.not_saved = fmt::format("cannot create {}: {}", core::display_path(path), made.error().message());
    return out;
  }
  Attempt first = try_open(path, max_pages);
  if (first.db || first.not_saved) {
    out.db = std::move(first.db);
    out.not_saved = std::move(first.not_saved);
    return out;
  }
  auto moved = set_aside(path);
  if (!moved) {
    out.not_saved = fmt::format("{} is damaged ({}) and could not be set aside: {}", core::display_path(path),
                                *first.damage, moved.error());
    return out;
  }
  out.set_aside = fmt::format("{} was damaged ({}); set aside as {}, a fresh one started", core::display_path(path),
                              *first.damage, *moved);
  if (auto made = create_empty(path); !made) {
    out.not_saved = fmt::format("cannot create {}: {}", core::display_path(path), made.error().message());
    return out;
  }
  Attempt fresh = try_open(path, max_pages);
  out.db = std::move(fresh.db);
  if (!out.db) out.not_saved = fresh.not_saved ? *fresh.not_saved : fresh.damage.value_or("the fresh file failed");
  return out;
}

}  // namespace vorn::daemon::history
