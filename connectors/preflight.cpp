/*
 * Copies connectors' config files into a fresh private folder and marks such a folder with a small
 * JSON file. `preflight_snapshot` makes the folder and fills it through `copy_dir_recursive`; the
 * path it returns can be passed to `write_batch_marker` and `clear_batch_marker`.
 * `scan_orphan_batches` goes only by the folder's name prefix and the marker's presence, so it
 * needs nothing but the disk to find folders whose marker was not cleared.
 */
#include "connectors/preflight.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/json_writer.hpp"
#include "core/paths.hpp"
#include "core/platform/random.hpp"
#include "core/time_format.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using core::CoreError;

std::unexpected<CoreError> io_error(const std::error_code& ec) { return core::fail(CoreError::io(core::IoError::from_code(ec))); }

// "%Y%m%dT%H%M%S%fZ" with nine digits of nanoseconds.
std::string folder_stamp(core::UtcTime t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> hms{t - day};
  // Every field is zero-padded, so stamps sort as text in time order: 07:08:09 plus 5 ns ends in
  // "T070809000000005Z".
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:09}Z", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

// RFC 3339 with "+00:00" in place of "Z".
std::string offset_stamp(core::UtcTime t) {
  std::string text = core::format_rfc3339_utc(t);
  // Drops exactly one character, so the formatted text has to end in "Z".
  text.pop_back();
  return text + "+00:00";
}

core::Status write_plain(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return core::fail(CoreError::io_errno(errno == 0 ? EIO : errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error such as a full disk shows in the check
  // below.
  out.close();
  if (!out) return core::fail(CoreError::io_errno(EIO));
  return {};
}

// The position keeps apart two sources with the same file name: position 2 and `settings.json`
// give "2-settings.json". A path without a file name, such as one ending in a slash, gives
// "2-file-2".
std::string copy_name(std::size_t position, const fs::path& source) {
  const fs::path name = source.filename();
  const std::string text = name.empty() ? fmt::format("file-{}", position) : core::utf8_lossy(name.native());
  return fmt::format("{}-{}", position, text);
}

}  // namespace

core::Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // `symlink_status` looks at the link itself; `status` would follow it and hide that it is one.
  const auto own = fs::symlink_status(source, ec);
  if (ec) return io_error(ec);
  if (fs::is_symlink(own)) {
    const auto target = fs::status(source, ec);
    // Dangling links and links to folders are skipped as a success. Not entering linked folders
    // also keeps a link to a parent from causing endless recursion.
    if (ec || !fs::exists(target) || fs::is_directory(target)) return {};
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    return ec ? io_error(ec) : core::Status{};
  }
  if (!fs::is_directory(own)) {
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    return ec ? io_error(ec) : core::Status{};
  }
  fs::create_directories(destination, ec);
  if (ec) return io_error(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return io_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(ec);
    // The first failure ends the whole copy; what was copied before it stays in the destination.
    if (auto copied = copy_dir_recursive(it->path(), destination / it->path().filename()); !copied) return copied;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is reported here.
  if (ec) return io_error(ec);
  return {};
}

core::Result<fs::path> preflight_snapshot(std::span<const Connector* const> connectors) {
  const std::string name =
      fmt::format("preflight-{}-{}", folder_stamp(core::utc_now()), core::platform::random_u32());
  auto home = core::product_home_dir();
  if (!home) return core::fail(home.error());
  const fs::path folder = *home / name;
  // `mkdir` fails when the name is taken, so two snapshots never share a folder. It also creates
  // no parents: the product home has to exist already.
  if (::mkdir(folder.c_str(), 0700) != 0) return core::fail(CoreError::io_errno(errno));

  for (const Connector* connector : connectors) {
    const fs::path sub = folder / connector->id();
    if (auto made = core::create_folders(sub, 0700); !made) return core::fail(made.error());
    std::string index;
    const auto paths = connector->config_paths();
    for (std::size_t k = 0; k < paths.size(); ++k) {
      // Missing files are skipped but still use up their position: if only paths 0 and 2 exist,
      // the copies start with "0-" and "2-".
      if (!fs::exists(paths[k])) continue;
      const std::string dst = copy_name(k, paths[k]);
      if (auto copied = copy_dir_recursive(paths[k], sub / dst); !copied) return core::fail(copied.error());
      core::JsonWriter line;
      line.begin_object().member("dst", dst).member("src", core::display_path(paths[k])).end_object();
      index += line.text();
      index += '\n';
    }
    // A connector with no existing files gets an empty subfolder and no index.
    if (!index.empty()) {
      if (auto written = write_plain(sub / "paths.jsonl", index); !written) return core::fail(written.error());
    }
  }
  return folder;
}

// Replaces a marker already there; the ids keep the order of `tool_ids`.
core::Status write_batch_marker(const fs::path& folder, std::span<const std::string> tool_ids) {
  core::JsonWriter marker;
  marker.begin_object().member("started_at", offset_stamp(core::utc_now())).key("tool_ids").begin_array();
  for (const auto& id : tool_ids) marker.string(id);
  marker.end_array().end_object();
  return write_plain(folder / kBatchMarkerName, marker.text());
}

core::Status clear_batch_marker(const fs::path& folder) {
  const fs::path marker = folder / kBatchMarkerName;
  // A marker that is already gone counts as cleared, so a repeated call succeeds.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return core::fail(CoreError::io_errno(errno));
  return {};
}

core::Result<std::vector<fs::path>> scan_orphan_batches() {
  auto home = core::product_home_dir();
  if (!home) return core::fail(home.error());
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(*home, ec);
  if (ec) {
    // Without a home folder there can be no batches: an empty list, not an error.
    if (ec == std::errc::no_such_file_or_directory) return found;
    return io_error(ec);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io_error(ec);
    const std::string name = it->path().filename().native();
    if (!core::is_valid_utf8(name) || name.size() < 10 || !name.starts_with("preflight-")) continue;
    struct stat st {};
    // Presence is enough; the marker's JSON is not read.
    if (::stat((it->path() / kBatchMarkerName).c_str(), &st) == 0) found.push_back(it->path());
  }
  if (ec) return io_error(ec);
  return found;
}

}  // namespace vorn::connectors
