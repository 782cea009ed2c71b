#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn::core {

// How one atomic replacement is carried out. The new content goes to a
// temporary file in the target's folder and one rename puts it in place, so a
// reader sees the old or the new content, never a mixture.
struct AtomicWriteOptions {
  // Produces a temporary file name (no folder). Called again when a name is
  // taken and `retry_taken_names` is set.
  std::function<std::string()> temp_name;
  bool retry_taken_names = true;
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

// Writes every byte, repeating interrupted and partial writes.
Status write_all(int fd, std::string_view bytes);

// Creates the folder and its missing parents with the given mode; an existing
// folder is no error and keeps its mode.
Status create_folders(const std::filesystem::path& folder, mode_t mode = 0755);

}  // namespace vorn::core
