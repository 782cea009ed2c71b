/*
 * Shows the program's icon in the tray through libayatana-appindicator and hides it when the
 * object goes. create() writes the image first, because the indicator is given only a folder and a
 * name to find it by. A failed write or a missing indicator gives the caller an error text and no
 * icon.
 */
#include "desktop/shell/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/shell/tray_image.hpp"

namespace vorn::desktop::shell {

tray::MenuTree first_tray_menu() {
  return {tray::menu_item("tray.init", "Vorn Router  \u22ef initializing", false), tray::menu_separator(),
          tray::menu_item(std::string(kTrayQuitId), "Quit Vorn")};
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::filesystem::path& image_folder,
                                                                      tray::MenuClick on_click) {
  // Has no extension: write_tray_png() adds ".png" to the file, while the indicator looks the
  // image up by its bare name.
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
  // on_click moves into the menu, and first_menu_ keeps a share of that menu for as long as the
  // icon object lives.
  icon->first_menu_ = tray::realise_menu(first_tray_menu(), std::move(on_click));
  app_indicator_set_menu(icon->indicator_.get(), GTK_MENU(tray::menu_widget(*icon->first_menu_)));
  // Comes last: a new indicator is passive, so the icon appears with its title, image and menu
  // already in place.
  app_indicator_set_status(icon->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return icon;
}

TrayIcon::~TrayIcon() {
  // The test is needed because create() drops an icon without an indicator when it fails. The
  // handle lets go of the indicator after this body, so the pointer still holds here.
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace vorn::desktop::shell
