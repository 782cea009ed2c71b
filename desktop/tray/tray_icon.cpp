#include "desktop/tray/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/tray/tray_image.hpp"

namespace vorn::desktop::tray {

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::filesystem::path& image_folder) {
  const std::string image_name(kTrayId);
  if (auto written = write_tray_png(image_folder, image_name); !written) {
    return std::unexpected("tray icon image: " + written.error());
  }
  log::debug(config::kTrayLogTarget, "tray icon image written", {{"folder", image_folder.string()}});
  auto icon = std::make_unique<TrayIcon>(Key{});
  icon->indicator_ = glib::adopt(app_indicator_new_with_path(std::string(kTrayId).c_str(), image_name.c_str(),
                                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                             image_folder.c_str()));
  if (!icon->indicator_) return std::unexpected("tray icon could not be created");
  const std::string title(config::kProductName);
  // An indicator has no tooltip: the title and the image's accessible
  // description stand in.
  app_indicator_set_title(icon->indicator_.get(), title.c_str());
  app_indicator_set_icon_full(icon->indicator_.get(), image_name.c_str(), title.c_str());
  return icon;
}

void TrayIcon::show() { app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE); }

TrayIcon::~TrayIcon() {
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace vorn::desktop::tray
