#include "desktop/tray/legacy_tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>

namespace vorn::desktop::tray {
namespace {

// GtkStatusIcon is GTK 3's only legacy tray icon, deprecated for the
// StatusNotifier one the indicator shows where it can.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// The image of the indicator's status: its icon by name from the icon theme
// (whose search path holds the indicator's theme path, TrayIcon::create),
// else the file of that name in the theme path.
void show_image(AppIndicator* indicator, GtkStatusIcon* icon) {
  const bool attention = app_indicator_get_status(indicator) == APP_INDICATOR_STATUS_ATTENTION &&
                         app_indicator_get_attention_icon(indicator) != nullptr;
  const char* name = attention ? app_indicator_get_attention_icon(indicator) : app_indicator_get_icon(indicator);
  if (name == nullptr) return;
  const char* theme_path = app_indicator_get_icon_theme_path(indicator);
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name) || theme_path == nullptr) {
    gtk_status_icon_set_from_icon_name(icon, name);
    return;
  }
  gtk_status_icon_set_from_file(icon, (std::filesystem::path(theme_path) / (std::string(name) + ".png")).c_str());
}

void show_status(AppIndicator* indicator, GtkStatusIcon* icon) {
  gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
  show_image(indicator, icon);
}

void on_new_image(AppIndicator* indicator, gpointer icon) { show_image(indicator, GTK_STATUS_ICON(icon)); }

void on_new_status(AppIndicator* indicator, const gchar*, gpointer icon) {
  show_status(indicator, GTK_STATUS_ICON(icon));
}

// A click, or the menu key, opens the indicator's menu at the pointer.
void open_menu(AppIndicator* indicator) {
  GtkMenu* menu = app_indicator_get_menu(indicator);
  if (menu != nullptr) gtk_menu_popup_at_pointer(menu, nullptr);
}

void on_activate(GtkStatusIcon*, gpointer indicator) { open_menu(APP_INDICATOR(indicator)); }

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer indicator) { open_menu(APP_INDICATOR(indicator)); }

}  // namespace

GtkStatusIcon* make_legacy_tray_icon(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(&on_new_image), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(&on_new_image), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(&on_new_status), icon);
  g_signal_connect(icon, "activate", G_CALLBACK(&on_activate), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&on_popup_menu), indicator);
  show_status(indicator, icon);
  return icon;
}

void drop_legacy_tray_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace vorn::desktop::tray
