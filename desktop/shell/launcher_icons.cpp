/*
 * Writes the mark as one SVG, then draws and encodes a PNG for each listed size; the first failure
 * ends the run and leaves the files written before it in place.
 */
#include "desktop/shell/launcher_icons.hpp"

#include <cstdint>
#include <vector>

#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/window_icon.hpp"
#include "desktop/shell/desktop_entry.hpp"
#include "desktop/tray/rgba_png.hpp"

namespace vorn::desktop::shell {

std::expected<void, std::string> write_launcher_icons() {
  const auto data = core::platform::data_dir();
  if (!data) return std::unexpected("no home directory");
  const auto theme = *data / "icons" / "hicolor";
  const std::string name(config::kIconName);
  if (auto written = write_menu_file(theme / "scalable" / "apps" / (name + ".svg"), config::mark_svg()); !written) {
    return written;
  }
  for (const int size : kLauncherIconSizes) {
    // Four bytes per pixel, so size 16 needs 16 * 16 * 4 = 1024 bytes; the cast comes first so the
    // whole product is computed as size_t.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    config::draw_mark_into(pixels, size);
    const auto png = tray::rgba_png(pixels, size);
    if (!png) return std::unexpected(png.error());
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    if (auto written = write_menu_file(theme / folder / "apps" / (name + ".png"), *png); !written) return written;
  }
  return {};
}

}  // namespace vorn::desktop::shell
