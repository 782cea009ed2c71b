#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "desktop/update/update_package.hpp"

namespace vorn::desktop::update {

// An install folder may be updated only when it holds exactly
// `vorn-desktop` and `vorn-daemon`, regular files owned by the user, is
// itself owned by the user and sits in a folder the user may write. A
// system-wide install or a folder shared with other files is never touched.
// The error starts "not an updatable installation: ".
std::expected<void, std::string> check_install_folder(const std::filesystem::path& folder);

// Replaces the folder's two programs at once: they are written (0755,
// flushed) into a new folder beside it, the two folders change places in one
// rename, and the old pair is removed. A crash leaves the old pair or the new
// one, never a mix; on failure the folder is as it was and the new folder is
// gone.
std::expected<void, std::string> install_programs(const std::filesystem::path& folder, const UpdatePrograms& programs);

}  // namespace vorn::desktop::update
