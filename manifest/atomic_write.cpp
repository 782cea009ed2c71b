/*
 * Gives the manifest code its file writes, each one a choice of options for
 * core::replace_file_atomically, or a folder creation. Each first looks for a dry run on the
 * calling thread: tool files are then handed to it, while the system's own files and folders are
 * skipped, and success is returned either way.
 */
#include "manifest/atomic_write.hpp"

#include "core/atomic_file.hpp"
#include "manifest/dry_run_writes.hpp"

namespace vorn::manifest {

namespace {
core::AtomicWriteOptions config_options(mode_t new_file_mode) {
  core::AtomicWriteOptions options;
  options.new_file_mode = new_file_mode;
  options.no_parent_text = "config path has no parent";
  return options;
}

// True when a dry run on this thread took the tool file's bytes instead.
bool kept_by_dry_run(const std::filesystem::path& path, std::string_view bytes) {
  DryRunWrites* dry_run = DryRunWrites::active();
  if (dry_run == nullptr) return false;
  dry_run->keep(path, bytes);
  return true;
}
}  // namespace

core::Status write_config_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t new_file_mode) {
  // Tested before anything touches the disk, so under a dry run even a path that could not be
  // written reports success.
  if (kept_by_dry_run(path, bytes)) return {};
  return core::replace_file_atomically(path, bytes, config_options(new_file_mode));
}

core::Status write_config_atomic_with_mode(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (kept_by_dry_run(path, bytes)) return {};
  // The mode is given for a new file too, so the file ends with it whether it was created or
  // replaced.
  auto options = config_options(mode);
  options.force_mode = true;
  return core::replace_file_atomically(path, bytes, options);
}

core::Status write_secret_config_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_config_atomic_with_mode(path, bytes, 0600);
}

core::Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  // Dropped, not kept, so that files() of the dry run lists tool files only.
  if (DryRunWrites::active() != nullptr) return {};
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  // A rename is lasting only once the folder that records it is flushed; without this a crash
  // could bring the old file back.
  options.flush_folder = true;
  options.no_parent_text = "path " + core::display_path(path) + " has no parent directory";
  return core::replace_file_atomically(path, bytes, options);
}

core::Status make_folders(const std::filesystem::path& folder, mode_t mode) {
  if (DryRunWrites::active() != nullptr) return {};
  return core::create_folders(folder, mode);
}

}  // namespace vorn::manifest
