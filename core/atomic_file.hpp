#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::core {

// How one atomic replacement is carried out. The new content goes to a
// temporary file ".<target name>.vorn-tmp.<16 hex digits>" in the target's
// folder and one rename puts it in place, so a reader sees the old or the new
// content, never a mixture. Temporary files a killed write left for the same
// target are removed first.
struct AtomicWriteOptions {
  // Mode of a file that did not exist before. An existing target's mode is
  // kept unless `force_mode` is set.
  mode_t new_file_mode = 0644;
  bool force_mode = false;
  bool flush_data = true;
  bool flush_folder = false;
  // Text of the refusal when the target has no parent folder.
  std::string no_parent_text = "path has no parent directory";
};

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options);

// True for a name of the temporary files written above, and only for them.
bool is_temp_file_name(std::string_view name);

// Removes the temporary files killed writes left directly in `folder` (none
// of its subfolders), when last modified at least `min_age` ago: another
// process may be writing one of them right now. A missing folder is no error.
Status remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds min_age);

// Creates the folder and its missing parents with the given mode; an existing
// folder is no error and keeps its mode.
Status create_folders(const std::filesystem::path& folder, mode_t mode = 0755);

}  // namespace vorn::core
