#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "desktop/update/update_package.hpp"

namespace vorn::desktop::update {

// An install folder may be updated only when it holds exactly
// `vorn-desktop`, `vorn-daemon` and `vorn-desktop-web.so`, or only the two
// programs (as installed before the web module), all regular files owned by
// the user, is itself owned by the user and sits in a folder the user may
// write. A system-wide install or a folder shared with other files is never
// touched. The error starts "not an updatable installation: ".
std::expected<void, std::string> check_install_folder(const std::filesystem::path& folder);

// Replaces the folder's files at once: the three new ones are written
// (programs 0755, the module 0644, flushed) into a new folder beside it, the
// two folders change places in one rename, and the old files are removed. A
// crash leaves the old set or the new one, never a mix; on failure the folder
// is as it was and the new folder is gone.
std::expected<void, std::string> install_files(const std::filesystem::path& folder, const UpdateFiles& files);

}  // namespace vorn::desktop::update
