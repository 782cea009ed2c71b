#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::desktop::shell {

// The application-menu entry that starts `program`:
// $XDG_DATA_HOME/applications/vorn-router.desktop. Not written again when it
// already says so.
std::expected<void, std::string> write_launcher_entry(const std::filesystem::path& program);

}  // namespace vorn::desktop::shell
