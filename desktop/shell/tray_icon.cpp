#include "desktop/shell/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "desktop/config/app_config.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/shell/tray_image.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr const char* kIdKey = "vorn-tray-id";
constexpr const char* kRouteKey = "vorn-tray-route";

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::filesystem::path& image_folder,
                                                                      Activated on_activate) {
  const std::string image_name(kTrayId);
  if (auto written = write_tray_png(image_folder, image_name); !written) {
    return std::unexpected("tray icon image: " + written.error());
  }
  auto icon = std::make_unique<TrayIcon>(Key{});
  *icon->on_activate_ = std::move(on_activate);
  icon->indicator_ = glib::adopt(app_indicator_new_with_path(std::string(kTrayId).c_str(), image_name.c_str(),
                                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                             image_folder.c_str()));
  if (!icon->indicator_) return std::unexpected("tray icon could not be created");
  const std::string title(config::kProductName);
  // No tooltip exists for an indicator: the title and the image's accessible
  // description stand in.
  app_indicator_set_title(icon->indicator_.get(), title.c_str());
  app_indicator_set_icon_full(icon->indicator_.get(), image_name.c_str(), title.c_str());

  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), icon->item("tray.init", kTrayInitText, false));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), icon->item(std::string(kTrayQuitId), kTrayQuitText, true));
  icon->set_menu(GTK_MENU(menu));
  app_indicator_set_status(icon->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return icon;
}

TrayIcon::~TrayIcon() {
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

void TrayIcon::set_menu(GtkMenu* menu) {
  menu_ = glib::sink(menu);
  gtk_widget_show_all(GTK_WIDGET(menu));
  app_indicator_set_menu(indicator_.get(), menu);
}

void TrayIcon::route(GtkMenuItem* item, std::string id) {
  g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(id.c_str()), g_free);
  // The connection lives on the item, so a replaced menu takes its handlers
  // with it; the handler holds the icon's handler weakly.
  std::weak_ptr<Activated> handler = on_activate_;
  auto connection = std::make_unique<glib::SignalConnection>(glib::connect<void(GtkMenuItem*)>(
      item, "activate", [handler, id = std::move(id)](GtkMenuItem*) {
        if (auto live = handler.lock(); live && *live) (*live)(id);
      }));
  g_object_set_data_full(G_OBJECT(item), kRouteKey, connection.release(),
                         [](gpointer p) { std::unique_ptr<glib::SignalConnection>(static_cast<glib::SignalConnection*>(p)); });
}

GtkWidget* TrayIcon::item(std::string id, std::string_view text, bool enabled) {
  GtkWidget* widget = gtk_menu_item_new_with_label(std::string(text).c_str());
  gtk_widget_set_sensitive(widget, enabled);
  route(GTK_MENU_ITEM(widget), std::move(id));
  return widget;
}

std::string_view TrayIcon::id_of(GtkMenuItem* item) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  return id != nullptr ? id : "";
}

}  // namespace vorn::desktop::shell
