#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace vorn::core::platform {

// True when the path is a real folder (not a link) owned by this user with
// mode 0700, so no other local user can place or read files in it.
bool is_private_folder(const std::filesystem::path& folder);

// Creates a new folder with mode 0700; fails when anything exists there.
Status create_private_folder(const std::filesystem::path& folder);

// `parent`/`name` when it is (or can be made) a private folder; else, since
// someone else holds that name, a fresh one `parent`/`name`-<random hex>. A
// failure to make the fresh one shows when it is used.
std::filesystem::path private_folder_in(const std::filesystem::path& parent, const std::string& name);

}  // namespace vorn::core::platform
