#include "desktop/tray/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>

#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/subclass.hpp"
#include "desktop/tray/legacy_tray_icon.hpp"
#include "desktop/tray/tray_host.hpp"
#include "desktop/tray/tray_image.hpp"

namespace vorn::desktop::tray {
namespace {

// The indicator falls back to a legacy tray icon where no StatusNotifier
// host takes it, ours (legacy_tray_icon.hpp says why). A legacy icon exists
// only on X11; elsewhere (Wayland) GTK makes one without a widget and logs a
// critical for it, so there this indicator makes none.
GtkStatusIcon* fallback_where_possible(AppIndicator* indicator) {
  if (!legacy_tray_possible()) return nullptr;
  log::debug(config::kTrayLogTarget, "no StatusNotifier host: a legacy tray icon stands in");
  return make_legacy_tray_icon(indicator);
}

// A panel finds the image through the icon's theme path. The legacy
// fallback, drawn by us, finds it in our default icon theme, to whose
// search path the library adds that folder at each change of the icon; but
// its look for the folder runs past the end of the path list when the
// folder is missing (a SEGV, unless the memory after the list happens to
// stop it). With the folder there from the start, the look ends at it.
void find_image_where_the_fallback_looks(const std::filesystem::path& image_folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;  // no screen: no legacy tray either
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  const std::string wanted = image_folder.string();
  const bool there = std::any_of(path, path + count, [&](const gchar* folder) { return wanted == folder; });
  g_strfreev(path);
  if (!there) gtk_icon_theme_append_search_path(theme, image_folder.c_str());
}

GType tray_indicator_type() {
  static const GType type =
      glib::method_subclass(APP_INDICATOR_TYPE, "VornTrayIndicator", [](gpointer klass, gpointer) {
        auto* indicator_class = APP_INDICATOR_CLASS(klass);
        indicator_class->fallback = &fallback_where_possible;
        indicator_class->unfallback = &drop_legacy_tray_icon;
      });
  return type;
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::filesystem::path& image_folder) {
  const std::string image_name(kTrayId);
  if (auto written = write_tray_png(image_folder, image_name); !written) {
    return std::unexpected("tray icon image: " + written.error());
  }
  log::debug(config::kTrayLogTarget, "tray icon image written", {{"folder", image_folder.string()}});
  find_image_where_the_fallback_looks(image_folder);
  auto icon = std::make_unique<TrayIcon>(Key{});
  // As app_indicator_new_with_path() makes it, of our type.
  icon->indicator_ = glib::adopt(APP_INDICATOR(g_object_new(tray_indicator_type(), "id", std::string(kTrayId).c_str(),
                                                            "category", "ApplicationStatus", "icon-name",
                                                            image_name.c_str(), "icon-theme-path",
                                                            image_folder.c_str(), nullptr)));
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
