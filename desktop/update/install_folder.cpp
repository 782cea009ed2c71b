/*
 * Replaces an installed program folder as a whole by building a complete new one beside it and
 * exchanging the two. check_install_folder decides whether the folder may be replaced, and
 * install_files runs it first, before anything is written. From then on a StagingFolder guard owns
 * the path beside the install folder: before the exchange that path holds the unfinished new
 * files, afterwards the old ones, and in both cases its destructor deletes it.
 */
#include "desktop/update/install_folder.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "core/error.hpp"
#include "core/platform/folder_swap.hpp"

namespace vorn::desktop::update {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> not_updatable(std::string_view why) {
  return std::unexpected(fmt::format("not an updatable installation: {}", why));
}

// Prefers the text of the underlying I/O error, as the callers put their own context in front of
// it.
std::string os_text(const core::CoreError& error) {
  const core::IoError* io = error.io_cause();
  return io ? io->text : error.message();
}

// Removes the staging folder on every exit that did not complete the swap.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    // A destructor must not throw, so a failed removal is ignored and leaves the folder behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::expected<void, std::string> check_install_folder(const fs::path& folder) {
  if (folder.empty() || !folder.has_parent_path()) return not_updatable("the program's folder is unknown");
  const std::string shown = core::display_path(folder);
  // symlink_status does not follow links, so a link to a folder is refused even when its target
  // would qualify.
  if (!core::platform::owned_by_current_user(folder) || !fs::is_directory(fs::symlink_status(folder))) {
    return not_updatable(fmt::format("{} is not a folder of yours", shown));
  }
  std::error_code ec;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The swap discards the whole old folder, so a file that is not part of the installation would
    // be deleted with it.
    if (!find_install_file(name)) {
      return not_updatable(
          fmt::format("{} holds other files than vorn-desktop, vorn-daemon and vorn-desktop-web.so", shown));
    }
    const bool regular = fs::is_regular_file(fs::symlink_status(entry.path()));
    if (!regular || !core::platform::owned_by_current_user(entry.path())) {
      return not_updatable(fmt::format("{} in {} is not a file of yours", name, shown));
    }
    names.insert(name);
  }
  // A folder that cannot be opened gives an empty loop; without this test the error would claim
  // that the programs are missing.
  if (ec) return not_updatable(fmt::format("cannot list {}: {}", shown, ec.message()));
  // The web module is absent from folders installed before it existed.
  if (!names.contains(std::string(kDesktopProgram)) || !names.contains(std::string(kDaemonProgram))) {
    return not_updatable(fmt::format("{} lacks vorn-desktop or vorn-daemon", shown));
  }
  // The staging folder is created in the parent, and the exchange changes the parent's entries.
  if (!core::platform::folder_writable(folder.parent_path())) {
    return not_updatable(fmt::format("cannot write to {}", core::display_path(folder.parent_path())));
  }
  return {};
}

std::expected<void, std::string> install_files(const fs::path& folder, const UpdateFiles& files) {
  if (auto usable = check_install_folder(folder); !usable) return usable;
  const fs::path parent = folder.parent_path();
  // Beside the install folder, because a rename cannot cross file systems. A folder named "app"
  // gets a staging name starting with ".app.update-".
  auto created = core::platform::create_unique_folder(parent, "." + folder.filename().string() + ".update-");
  if (!created) return std::unexpected(fmt::format("cannot create a staging folder: {}", os_text(created.error())));
  StagingFolder staging(std::move(*created));

  for (const InstallFile& file : kInstallFiles) {
    auto written = core::platform::write_new_file(staging.path() / file.name, files.*(file.bytes), file.mode);
    if (!written) return std::unexpected(fmt::format("cannot write {}: {}", file.name, os_text(written.error())));
  }
  // The new folder takes the old one's permissions, not mkdtemp's 0700.
  std::error_code ec;
  // Done before the exchange, so the new folder never stands in place with the narrower
  // permissions.
  fs::permissions(staging.path(), fs::status(folder).permissions(), ec);
  if (ec) return std::unexpected(fmt::format("cannot set the folder's permissions: {}", ec.message()));
  // Flushed before the exchange, so that a crash just after it does not find a folder whose
  // entries never reached the disk.
  if (auto synced = core::platform::sync_folder(staging.path()); !synced) {
    return std::unexpected(fmt::format("cannot flush the new files: {}", os_text(synced.error())));
  }
  if (auto swapped = core::platform::exchange_paths(staging.path(), folder); !swapped) {
    return std::unexpected(fmt::format("cannot swap in the new files: {}", os_text(swapped.error())));
  }
  // The staging name now holds the old files, which the guard removes. A
  // failed flush of the parent after the swap leaves the new files in place.
  (void)core::platform::sync_folder(parent);
  return {};
}

}  // namespace vorn::desktop::update
