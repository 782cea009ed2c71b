#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vorn::desktop::tray {

// A square RGBA image (8 bits a channel, rows top to bottom, size * size * 4
// bytes) as the bytes of a PNG file.
std::expected<std::string, std::string> rgba_png(std::span<const std::uint8_t> pixels, int size);

}  // namespace vorn::desktop::tray
