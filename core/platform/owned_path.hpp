#pragma once

#include <sys/types.h>

#include <filesystem>

#include "core/error.hpp"

namespace vorn::core::platform {

// A path as lstat sees it (a link is not followed): what it is, whether the
// effective user owns it, and its permission bits.
struct OwnedPath {
  bool exists = false;
  bool folder = false;
  bool regular_file = false;
  bool own = false;
  uid_t owner = 0;
  mode_t mode = 0;  // the permission bits only
};

OwnedPath inspect_path(const std::filesystem::path& path);

// Leaves a folder or regular file the user owns with exactly `mode`; a link
// or another account's file is not touched (an error says so).
Status set_own_mode(const std::filesystem::path& path, mode_t mode);

}  // namespace vorn::core::platform
