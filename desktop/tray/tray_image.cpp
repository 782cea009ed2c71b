/*
 * Draws the product mark into the PNG the panel loads, and picks the per-user folder for it.
 */
#include "desktop/tray/tray_image.hpp"

#include <unistd.h>

#include "core/atomic_file.hpp"
#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/private_folder.hpp"
#include "desktop/art/product_mark.hpp"

namespace vorn::desktop::tray {

std::expected<void, std::string> write_tray_png(const std::filesystem::path& folder, const std::string& name) {
  const auto png = art::mark_png(kTrayImageSize);
  if (!png) return std::unexpected(png.error());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.flush_data = false;  // rewritten at every start
  // The atomic replacement means a panel loading the image meets the old file or the new one, not
  // half of one.
  const auto written = core::replace_file_atomically(folder / (name + ".png"), *png, options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::filesystem::path tray_image_folder() {
  // An unset, empty or relative value is passed over.
  if (auto runtime = core::platform::env_var_nonempty("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    return core::platform::private_folder_in(*runtime, "vorn-desktop");
  }
  // Users share the temporary folder, so the name carries the uid: 1000 gives "vorn-desktop-1000".
  return core::platform::private_folder_in(core::platform::temp_dir(), "vorn-desktop-" + std::to_string(::getuid()));
}

}  // namespace vorn::desktop::tray
