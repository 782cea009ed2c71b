/*
 * Keeps dated copies of a tool's config file and puts the newest one back. Taking a snapshot picks
 * an unused stamped name, then writes either the bytes with their sidecars or an empty marker when
 * there was no file to read. Restoring scans the tool's folder, matches names and recorded paths,
 * and picks the greatest name, since fixed-width stamps make byte order time order. The marker or
 * sidecars found then decide whether the config is deleted, rebuilt as a symlink or rewritten as a
 * plain file. Nothing is remembered between calls: names and sidecars carry it all.
 */
#include "manifest/snapshots.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/hex.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/log.hpp"
#include "core/time_format.hpp"
#include "core/utf8.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::manifest {
namespace {

namespace fs = std::filesystem;
using core::CoreError;

constexpr std::string_view kSha256 = ".sha256";
constexpr std::string_view kSymlinkMeta = ".symlink-meta";
constexpr std::string_view kAbsent = ".absent";
constexpr std::string_view kSource = ".source";
constexpr std::string_view kMode = ".mode";
// "YYYY-MM-DDTHH-MM-SS-mmmZ"
constexpr std::size_t kStampLength = 24;

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

// Normalizes the text only, without touching the disk: "/a/./b/../c.json" becomes "/a/c.json", and
// symlinks stay unresolved. Writing and matching a series both go through here, so the two
// spellings compare equal.
std::string source_text(const fs::path& config_path) { return config_path.lexically_normal().native(); }

// Checks the shape, not the calendar: "d" stands for a digit and other characters must match
// exactly. The length test comes first because the loop indexes kShape by the position in the
// input.
bool is_stamp(std::string_view s) {
  if (s.size() != kStampLength) return false;
  static constexpr std::string_view kShape = "dddd-dd-ddTdd-dd-dd-dddZ";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kShape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kShape[i]) return false;
  }
  return true;
}

core::Status write_sidecar(const fs::path& snapshot, std::string_view suffix, std::string_view text) {
  return write_file_atomic(with_suffix(snapshot, suffix), text);
}

// A free snapshot path in the tool's folder: a later stamp is taken when the
// name is in use, so two snapshots in one millisecond never replace each
// other and the later still sorts last.
core::Result<fs::path> fresh_snapshot_path(const fs::path& folder, const fs::path& config_path,
                                           std::string_view marker_suffix) {
  if (auto made = make_folders(folder, 0700); !made) return core::fail(made.error());
  auto t = core::utc_now();
  // Each try moves the stamp on by 1 ms, so 10000 tries reach about ten seconds ahead before
  // EEXIST is returned.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const fs::path candidate = folder / snapshot_file_name(core::format_snapshot_stamp(t), config_path);
    std::error_code ec;
    // A copy and a marker under one stamp would compete for being the newest, so either of them
    // makes the name taken.
    if (!fs::exists(candidate, ec) && !fs::exists(with_suffix(candidate, kAbsent), ec)) {
      return with_suffix(candidate, marker_suffix);
    }
    t += std::chrono::milliseconds(1);
  }
  return core::fail(CoreError::io_errno(EEXIST));
}

// The marker's name alone says that there was no file. Its source sidecar hangs on the full marker
// name, as in "….absent.source", which is where recorded_source looks for it.
core::Result<fs::path> write_absent_marker(const fs::path& folder, const fs::path& config_path) {
  auto marker = fresh_snapshot_path(folder, config_path, kAbsent);
  if (!marker) return marker;
  if (auto w = write_file_atomic(*marker, ""); !w) return core::fail(w.error());
  if (auto w = write_sidecar(*marker, kSource, source_text(config_path)); !w) return core::fail(w.error());
  return marker;
}

core::Result<fs::path> write_copy(const fs::path& folder, const fs::path& config_path, std::string_view bytes,
                                  const std::optional<std::string>& link_target, mode_t mode) {
  auto snapshot = fresh_snapshot_path(folder, config_path, "");
  if (!snapshot) return snapshot;
  if (auto w = write_file_atomic(*snapshot, bytes); !w) return core::fail(w.error());
  // The digest is taken from the bytes in memory, not read back, so a copy that later differs on
  // disk fails the check at restore.
  if (auto w = write_sidecar(*snapshot, kSha256, core::sha256_hex(bytes)); !w) return core::fail(w.error());
  if (link_target) {
    core::JsonWriter meta;
    meta.begin_object().member("link_target", core::utf8_lossy(*link_target)).end_object();
    if (auto w = write_sidecar(*snapshot, kSymlinkMeta, meta.text()); !w) return core::fail(w.error());
  }
  if (auto w = write_sidecar(*snapshot, kSource, source_text(config_path)); !w) return core::fail(w.error());
  // The mode comes from lstat, which for a symlink describes the link and not the file behind it,
  // so it is recorded for plain files alone. The mask drops the file type bits: 0100644 is stored
  // as "644".
  if (!link_target) {
    if (auto w = write_sidecar(*snapshot, kMode, fmt::format("{:o}", mode & 07777)); !w) return core::fail(w.error());
  }
  return snapshot;
}

// The mode the file had when the snapshot was taken; none for snapshots
// taken before modes were recorded.
std::optional<mode_t> recorded_mode(const fs::path& snapshot) {
  auto text = core::read_file_capped(with_suffix(snapshot, kMode), 64);
  // Four octal digits are the most that 07777 can give; anything else counts as no recorded mode.
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  mode_t mode = 0;
  for (const char c : *text) {
    if (c < '0' || c > '7') return std::nullopt;
    // Reads octal digit by digit: "644" gives 6, then 52, then 420, which is 0644.
    mode = mode * 8 + static_cast<mode_t>(c - '0');
  }
  return mode;
}

// ENOTDIR counts too: when a parent in the path is not a folder, the file cannot exist either.
bool is_missing(const CoreError& e) {
  const auto* io = e.io_cause();
  return io != nullptr && (io->code.value() == ENOENT || io->code.value() == ENOTDIR);
}

// Returns the link's text as stored, so a relative target stays relative.
core::Result<std::string> read_link(const fs::path& path) {
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  if (ec) return core::fail(CoreError::io(core::IoError::from_code(ec)));
  return target.native();
}

// The series a snapshot belongs to: its ".source" sidecar, when it has one.
std::optional<std::string> recorded_source(const fs::path& snapshot) {
  auto text = core::read_file_capped(with_suffix(snapshot, kSource), 64 * 1024);
  if (!text) return std::nullopt;
  return *text;
}

// Returns the snapshot's bytes after checking them against the digest sidecar. Only a missing
// sidecar lets the bytes through unchecked; another failure to read it is an error. The digest is
// computed over the very bytes returned, so the caller must write those and not read the file
// again.
core::Result<std::string> read_verified_snapshot(const fs::path& snapshot) {
  auto sidecar = core::read_file_capped(with_suffix(snapshot, kSha256), core::kStoreReadCap);
  if (!sidecar) {
    if (!is_missing(sidecar.error())) return core::fail(sidecar.error());
    log::warn("vorn_manifest::backup", "snapshot has no sha256 sidecar; restoring unchecked (legacy backup)",
              {{"path", core::display_path(snapshot)}});
    return core::read_file_capped(snapshot, core::kStoreReadCap);
  }
  // Surrounding whitespace is dropped, so a digest that ends in a newline still matches.
  std::string_view expected = *sidecar;
  while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.front()))) expected.remove_prefix(1);
  while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back()))) expected.remove_suffix(1);
  auto bytes = core::read_file_capped(snapshot, core::kStoreReadCap);
  if (!bytes) return bytes;
  const std::string observed = core::sha256_hex(*bytes);
  if (observed != expected) return core::fail(CoreError::drift(snapshot, observed, std::string(expected)));
  return bytes;
}

// An already missing file counts as success. For a symlink, unlink removes the link and leaves its
// target alone.
core::Status remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return core::fail(CoreError::io_errno(errno));
  return {};
}

// Puts back both the file behind the link and the link itself. The sidecar and the bytes are read
// and checked before anything on disk changes, so a damaged snapshot leaves the config as it is.
core::Status restore_link(const fs::path& snapshot, const fs::path& config_path) {
  const fs::path meta_path = with_suffix(snapshot, kSymlinkMeta);
  auto meta_text = core::read_file_capped(meta_path, core::kStoreReadCap);
  if (!meta_text) return core::fail(meta_text.error());
  auto meta = core::parse_json(*meta_text);
  if (!meta) return core::fail(CoreError::json(meta.error()));
  auto target = meta->is_object() ? meta->find("link_target") : meta->end();
  if (!meta->is_object() || target == meta->end() || !target->is_string()) {
    return core::fail(CoreError::config_parse(meta_path, "symlink-meta sidecar missing `link_target` field"));
  }
  const fs::path link_text = target->get<std::string>();
  auto bytes = read_verified_snapshot(snapshot);
  if (!bytes) return core::fail(bytes.error());

  // A relative target is relative to the link's own folder.
  const fs::path resolved = link_text.is_absolute() ? link_text : config_path.parent_path() / link_text;
  if (auto made = core::create_folders(config_path.parent_path()); !made) return made;
  if (auto made = core::create_folders(resolved.parent_path()); !made) return made;
  if (auto w = write_file_atomic(resolved, *bytes); !w) return w;
  // symlink fails when the name exists, so the old entry has to go first. The link gets its
  // original text, not the resolved path, and so stays relative if it was.
  if (auto removed = remove_if_present(config_path); !removed) return removed;
  if (::symlink(link_text.c_str(), config_path.c_str()) != 0) return core::fail(CoreError::io_errno(errno));
  return {};
}

}  // namespace

std::string snapshot_file_name(std::string_view stamp, const fs::path& config_path) {
  const fs::path name = config_path.filename();
  const std::string text = name.empty() ? "config" : core::utf8_lossy(name.native());
  return std::string(stamp) + "-" + text;
}

core::Result<fs::path> take_snapshot(const fs::path& backups_dir, std::string_view tool, const fs::path& config_path) {
  const fs::path folder = backups_dir / std::string(tool);
  struct stat st {};
  // lstat looks at the path itself, so a symlink is seen as a link instead of being followed.
  if (::lstat(config_path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return write_absent_marker(folder, config_path);
    return core::fail(CoreError::io_errno(errno));
  }
  std::optional<std::string> link_target;
  if (S_ISLNK(st.st_mode)) {
    auto target = read_link(config_path);
    if (!target) return core::fail(target.error());
    link_target = std::move(*target);
  }
  auto bytes = core::read_file_capped(config_path, core::kStoreReadCap);
  if (!bytes) {
    // Here the link exists but its target does not. There are no bytes to keep, so the config
    // counts as absent.
    if (link_target && is_missing(bytes.error())) return write_absent_marker(folder, config_path);
    return core::fail(bytes.error());
  }
  return write_copy(folder, config_path, *bytes, link_target, st.st_mode);
}

core::Result<std::optional<fs::path>> latest_snapshot(const fs::path& backups_dir, std::string_view tool,
                                                      const fs::path& config_path) {
  const fs::path name_path = config_path.filename();
  // Such names are stored in another form by snapshot_file_name, as "config" or with replaced
  // bytes, so a comparison with the real name could not find them.
  if (name_path.empty() || !core::is_valid_utf8(name_path.native())) return std::optional<fs::path>{};
  const std::string name = name_path.native();
  const fs::path folder = backups_dir / std::string(tool);

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // No folder means that no snapshot was taken for this tool, which is an empty answer and not a
    // failure.
    if (ec == std::errc::no_such_file_or_directory) return std::optional<fs::path>{};
    return core::fail(CoreError::io(core::IoError::from_code(ec)));
  }
  const std::string source = source_text(config_path);
  std::vector<fs::path> chosen;
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const std::string entry_name = entry.path().filename().native();
    std::string_view rest = entry_name;
    // The length test guards the reads after it: 24 characters of stamp, then the dash at index
    // 24.
    if (rest.size() < kStampLength + 1 || !is_stamp(rest.substr(0, kStampLength)) || rest[kStampLength] != '-') {
      continue;
    }
    rest.remove_prefix(kStampLength + 1);
    // The whole remainder must match, which also leaves out the sidecars: for "c.json", an entry
    // ending in "-c.json.sha256" is skipped.
    if (rest != name && rest != name + std::string(kAbsent)) continue;
    // Snapshots of another file with the same name belong to another series;
    // snapshots without a ".source" sidecar predate series and still count.
    if (auto recorded = recorded_source(entry.path()); recorded && *recorded != source) continue;
    chosen.push_back(entry.path());
  }
  if (chosen.empty()) return std::optional<fs::path>{};
  // All candidates share one folder, so comparing full paths comes down to comparing their names,
  // stamp first.
  return std::optional<fs::path>(*std::max_element(
      chosen.begin(), chosen.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); }));
}

// Having no snapshot is an error, while an absent marker is a valid state to return to and deletes
// the config. The snapshot itself is left in place, so a second restore finds it again.
core::Status restore_snapshot(const fs::path& backups_dir, std::string_view tool, const fs::path& config_path) {
  auto latest = latest_snapshot(backups_dir, tool, config_path);
  if (!latest) return core::fail(latest.error());
  if (!*latest) return core::fail(CoreError::backup_missing(std::string(tool)));
  const fs::path& snapshot = **latest;
  if (snapshot.native().ends_with(kAbsent)) return remove_if_present(config_path);
  std::error_code ec;
  if (fs::exists(with_suffix(snapshot, kSymlinkMeta), ec)) return restore_link(snapshot, config_path);
  auto bytes = read_verified_snapshot(snapshot);
  if (!bytes) return core::fail(bytes.error());
  // A connect may have made the file private (it held the real key); the
  // user's file comes back with the user's mode.
  if (const auto mode = recorded_mode(snapshot)) return write_config_atomic_with_mode(config_path, *bytes, *mode);
  return write_file_atomic(config_path, *bytes);
}

}  // namespace vorn::manifest
