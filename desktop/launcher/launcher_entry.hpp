#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::desktop::launcher {

// The one application entry, $XDG_DATA_HOME/applications/<app id>.desktop:
// the launcher in the application menu and the handler of "vorn:" links,
// with the windows' class as StartupWMClass. `exec` is its Exec value
// (exec_value()).
std::string launcher_entry_text(std::string_view exec);

// Writes that entry for `program` (not again when it already says so) and
// removes the launcher vorn-router.desktop that earlier versions wrote
// beside it, when that file is still as they wrote it.
std::expected<void, std::string> write_launcher_entry(const std::filesystem::path& program);

}  // namespace vorn::desktop::launcher
