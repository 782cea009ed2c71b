#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace vorn::core::platform {

// True when the path is a real folder (not a link) owned by this user with
// mode 0700, so no other local user can place or read files in it.
bool is_private_folder(const std::filesystem::path& folder);

// Creates a new folder with mode 0700; fails when anything exists there.
Status create_private_folder(const std::filesystem::path& folder);

}  // namespace vorn::core::platform
