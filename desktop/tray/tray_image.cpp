#include "desktop/tray/tray_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/private_folder.hpp"
#include "desktop/config/window_icon.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::tray {
namespace {

constexpr config::MarkPixels<kTrayImageSize> kImage = config::draw_mark<kTrayImageSize>();

}  // namespace

const std::array<std::uint8_t, kTrayImageSize * kTrayImageSize * 4>& tray_image() { return kImage; }

std::expected<void, std::string> write_tray_png(const std::filesystem::path& folder, const std::string& name) {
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
  const auto written = core::replace_file_atomically(folder / (name + ".png"), std::string_view(png.get(), size), options);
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
