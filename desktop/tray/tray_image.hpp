#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::desktop::tray {

inline constexpr int kTrayImageSize = 32;

// Writes the tray icon, the product mark at 32 x 32, as `<folder>/<name>.png`,
// replacing an earlier one.
std::expected<void, std::string> write_tray_png(const std::filesystem::path& folder, const std::string& name);

// A folder only this user can read, for the image the panel loads by name:
// under $XDG_RUNTIME_DIR, else under the temporary folder.
std::filesystem::path tray_image_folder();

}  // namespace vorn::desktop::tray
