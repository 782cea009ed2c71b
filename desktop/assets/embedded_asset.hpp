#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::desktop::assets {

// One file compiled into the program (see cmake/EmbedAssets.cmake).
struct EmbeddedAsset {
  std::string_view key;  // "/" + the path inside the folder, e.g. "/shell/index.html"
  std::string_view mime_type;
  std::span<const std::uint8_t> brotli;  // the file as one brotli stream
  std::size_t raw_size;                  // the file's own size
};

// The pages, scripts, styles and images of desktop/ui/, sorted by key.
std::span<const EmbeddedAsset> ui_assets();

}  // namespace vorn::desktop::assets
