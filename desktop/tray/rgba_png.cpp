/*
 * Checks that a buffer is exactly a square RGBA image, wraps it in a GdkPixbuf without copying the
 * pixels and encodes it as PNG in memory.
 */
#include "desktop/tray/rgba_png.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::tray {

std::expected<std::string, std::string> rgba_png(std::span<const std::uint8_t> pixels, int size) {
  // Widened before multiplying, so a large size does not overflow int; size 22 needs 22 * 22 * 4 =
  // 1936 bytes.
  if (size <= 0 || pixels.size() != static_cast<std::size_t>(size) * size * 4) return std::unexpected("not a square RGBA image");
  auto pixbuf = glib::adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                                     nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize length = 0;
  glib::Handle<GError> error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "png", error.out(), nullptr)) {
    return std::unexpected(error ? error->message : "png encoding failed");
  }
  const auto held = glib::adopt(buffer);
  return std::string(held.get(), length);
}

}  // namespace vorn::desktop::tray
