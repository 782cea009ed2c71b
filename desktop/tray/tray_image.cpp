#include "desktop/tray/tray_image.hpp"

#include <unistd.h>

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/private_folder.hpp"
#include "desktop/config/window_icon.hpp"
#include "desktop/tray/rgba_png.hpp"

namespace vorn::desktop::tray {
namespace {

constexpr config::MarkPixels<kTrayImageSize> kImage = config::draw_mark<kTrayImageSize>();

}  // namespace

const std::array<std::uint8_t, kTrayImageSize * kTrayImageSize * 4>& tray_image() { return kImage; }

std::expected<void, std::string> write_tray_png(const std::filesystem::path& folder, const std::string& name) {
  const auto png = rgba_png(kImage, kTrayImageSize);
  if (!png) return std::unexpected(png.error());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.flush_data = false;  // rewritten at every start
  const auto written = core::replace_file_atomically(folder / (name + ".png"), *png, options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::filesystem::path tray_image_folder() {
  if (auto runtime = core::platform::env_var_nonempty("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    return core::platform::private_folder_in(*runtime, "vorn-desktop");
  }
  return core::platform::private_folder_in(core::platform::temp_dir(), "vorn-desktop-" + std::to_string(::getuid()));
}

}  // namespace vorn::desktop::tray
