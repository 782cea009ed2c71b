#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vorn::desktop::art {

// The pixel sizes the mark is drawn at for icon themes, windows and the tray.
inline constexpr std::array<int, 6> kMarkSizes = {16, 32, 48, 64, 128, 256};

// The product mark, as the pages show it beside the name (the wordmark,
// desktop/art/vorn-wordmark-dark.svg): two routes joining at one point on a
// tile of the pages' accent colour (`--orange` in ui/styles.css). As a
// scalable SVG document.
std::string mark_svg();

// The same drawing at size x size pixels, anti-aliased: RGBA with straight
// alpha, 8 bits a channel, rows top to bottom.
std::vector<std::uint8_t> mark_rgba(int size);

// The same as a PNG file's bytes.
std::expected<std::string, std::string> mark_png(int size);

}  // namespace vorn::desktop::art
