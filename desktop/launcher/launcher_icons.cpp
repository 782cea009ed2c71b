/*
 * Writes the product mark into the user's icon theme, the scalable SVG first and then one PNG per
 * size, through write_menu_file.
 */
#include "desktop/launcher/launcher_icons.hpp"

#include "core/platform/folders.hpp"
#include "desktop/art/product_mark.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/launcher/desktop_entry.hpp"

namespace vorn::desktop::launcher {

// Stops at the first failure and leaves the icons already written; a later call passes over those
// and goes on with the rest.
std::expected<void, std::string> write_launcher_icons() {
  const auto data = core::platform::data_dir();
  if (!data) return std::unexpected("no home directory");
  const auto theme = *data / "icons" / "hicolor";
  const std::string name(config::kIconName);
  if (auto written = write_menu_file(theme / "scalable" / "apps" / (name + ".svg"), art::mark_svg()); !written) {
    return written;
  }
  for (const int size : art::kMarkSizes) {
    const auto png = art::mark_png(size);
    if (!png) return std::unexpected(png.error());
    // A size of 48 gives the folder "48x48".
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    if (auto written = write_menu_file(theme / folder / "apps" / (name + ".png"), *png); !written) return written;
  }
  return {};
}

}  // namespace vorn::desktop::launcher
