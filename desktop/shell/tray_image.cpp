/*
 * Draws the tray image at compile time, a white V on a coloured disc, and writes it as a PNG for
 * the tray icon. draw() fills kImage, which tray_image() hands out and write_tray_png() encodes in
 * memory before the file is replaced. tray_image_folder() chooses a folder of the user's own.
 */
#include "desktop/shell/tray_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/private_folder.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::shell {
namespace {

using Pixels = std::array<std::uint8_t, kTrayImageSize * kTrayImageSize * 4>;

constexpr double distance_squared(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double qx = ax + t * dx - px;
  const double qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

constexpr Pixels draw() {
  Pixels pixels{};
  for (int y = 0; y < kTrayImageSize; ++y) {
    for (int x = 0; x < kTrayImageSize; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const bool in_disc = (cx - 16) * (cx - 16) + (cy - 16) * (cy - 16) <= 15.0 * 15.0;
      // The limit is a squared distance, so each stroke reaches 2 pixels to either side of its
      // line. Pixel (9, 9), with its centre at (9.5, 9.5), gives 0.05 and is white.
      const bool in_v =
          std::min(distance_squared(cx, cy, 9, 9, 16, 23), distance_squared(cx, cy, 23, 9, 16, 23)) <= 4.0;
      const std::size_t at = static_cast<std::size_t>(y * kTrayImageSize + x) * 4;
      // The V is tested first so that it covers the disc. Pixels in neither keep their zero bytes
      // and stay transparent, as (0, 0) does: 480.5 from the centre, squared, against 225.
      if (in_v) {
        pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 0xff;
      } else if (in_disc) {
        pixels[at] = 0x5b;
        pixels[at + 1] = 0x4b;
        pixels[at + 2] = 0xd6;
        pixels[at + 3] = 0xff;
      }
    }
  }
  return pixels;
}

constexpr Pixels kImage = draw();

}  // namespace

const std::array<std::uint8_t, kTrayImageSize * kTrayImageSize * 4>& tray_image() { return kImage; }

std::expected<void, std::string> write_tray_png(const std::filesystem::path& folder, const std::string& name) {
  // The pixbuf borrows these bytes without copying them and gets no function to free them, which
  // works because kImage lives as long as the program.
  auto pixbuf = glib::adopt(gdk_pixbuf_new_from_data(kImage.data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayImageSize,
                                                     kTrayImageSize, kTrayImageSize * 4, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize size = 0;
  glib::Handle<GError> error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", error.out(), nullptr)) {
    return std::unexpected(error ? error->message : "png encoding failed");
  }
  const auto png = glib::adopt(buffer);
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.flush_data = false;  // rewritten at every start
  // The size is passed along because PNG data contains zero bytes, which would cut a C string
  // short.
  const auto written = core::replace_file_atomically(folder / (name + ".png"), std::string_view(png.get(), size), options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::filesystem::path tray_image_folder() {
  // An unset, empty or relative value falls through to the temporary folder.
  if (auto runtime = core::platform::env_var_nonempty("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    return core::platform::private_folder_in(*runtime, "vorn-desktop");
  }
  // Other users may share the temporary folder, so the user id keeps the names apart.
  return core::platform::private_folder_in(core::platform::temp_dir(), "vorn-desktop-" + std::to_string(::getuid()));
}

}  // namespace vorn::desktop::shell
