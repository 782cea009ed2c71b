/*
 * Answers whether files could be made in a folder by climbing from it to the nearest existing
 * ancestor and testing that one.
 */
#include "core/platform/folder_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace vorn::core::platform {

bool can_make_files_in(const std::filesystem::path& folder) {
  std::filesystem::path at = folder;
  for (;;) {
    std::error_code ec;
    const auto status = std::filesystem::status(at, ec);
    if (std::filesystem::exists(status)) {
      return std::filesystem::is_directory(status) &&
             ::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }
    // Only a missing name lets the climb go on; an unreadable parent, for example, ends it.
    if (ec && ec != std::errc::no_such_file_or_directory) return false;
    // At the root, or once a relative path is used up, nothing is left to climb to.
    if (!at.has_relative_path()) return false;
    at = at.parent_path();
  }
}

}  // namespace vorn::core::platform
