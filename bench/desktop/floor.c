/* The least a tray costs, measured the same way as vorn-desktop: a GTK3
 * AppIndicator with a two-item menu. Built with FLOOR_WEBKIT, it also makes
 * WebKit's web context at start-up; its first item then opens one WebKitGTK
 * window showing a small page, and it prints "page loaded" once that page
 * has loaded. Neither uses GL. */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdio.h>

#ifdef FLOOR_WEBKIT
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<style>body{font:15px sans-serif;margin:2em}</style></head>"
    "<body><h1>Floor</h1><p>One small page.</p></body></html>";

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  puts("page loaded");
  fflush(stdout);
}

static void open_window(GtkMenuItem *item, gpointer data) {
  static GtkWidget *window;
  (void)item;
  (void)data;
  if (window) {
    gtk_window_present(GTK_WINDOW(window));
    return;
  }
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 640);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_widget_show_all(window);
}
#else
static void open_window(GtkMenuItem *item, gpointer data) {
  (void)item;
  (void)data;
}
#endif

static void add_item(GtkWidget *menu, const char *label, GCallback activate) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", activate, NULL);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

int main(int argc, char **argv) {
  g_setenv("GDK_GL", "disable", FALSE);
  gtk_init(&argc, &argv);
  /* Connected before the indicator starts, as a GtkApplication is; the
   * indicator may otherwise use the connection before it exists. */
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
#ifdef FLOOR_WEBKIT
  /* The click then pays only for the window, its view and the page. */
  webkit_web_context_get_default();
#endif
  GtkWidget *menu = gtk_menu_new();
  add_item(menu, "Open window", G_CALLBACK(open_window));
  add_item(menu, "Quit", G_CALLBACK(gtk_main_quit));
  gtk_widget_show_all(menu);
  AppIndicator *indicator =
      app_indicator_new("vorn-bench-floor", "network-transmit-receive", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  gtk_main();
  g_object_unref(indicator);
  g_clear_object(&bus);
  return 0;
}
