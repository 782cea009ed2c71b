#pragma once

#include <array>
#include <expected>
#include <string>

namespace vorn::desktop::shell {

// The pixel sizes of the mark in the icon theme, beside its scalable drawing.
inline constexpr std::array<int, 6> kLauncherIconSizes = {16, 32, 48, 64, 128, 256};

// The product mark in the user's hicolor icon theme, named config::kIconName:
// $XDG_DATA_HOME/icons/hicolor/scalable/apps/ as SVG and .../<n>x<n>/apps/
// as PNG for each size. A file that already holds the same bytes is left
// alone.
std::expected<void, std::string> write_launcher_icons();

}  // namespace vorn::desktop::shell
