#pragma once

#include <expected>
#include <string>

namespace vorn::desktop::launcher {

// The product mark in the user's hicolor icon theme, named config::kIconName:
// $XDG_DATA_HOME/icons/hicolor/scalable/apps/ as SVG and .../<n>x<n>/apps/
// as PNG for each of art::kMarkSizes. A file that already holds the same
// bytes is left alone.
std::expected<void, std::string> write_launcher_icons();

}  // namespace vorn::desktop::launcher
