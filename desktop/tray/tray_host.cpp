/*
 * Finds out whether a tray will show the icon, asking the session bus first and the X server
 * second. The owner of the X11 tray selection counts only when there is no bus or no watcher. In a
 * build without X11 support both legacy checks answer false.
 */
#include "desktop/tray/tray_host.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <string>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::tray {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kAskLimitMs = 2000;

bool legacy_tray_running() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  // Each X screen has its own tray selection, so screen 0 asks for _NET_SYSTEM_TRAY_S0; an owner
  // means a tray is running.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                            gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
#else
  return false;
#endif
}

bool no_watcher(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

bool legacy_tray_possible() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

bool tray_shown() {
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return legacy_tray_running();
  glib::Handle<GError> error;
  // Without auto-start the question does not launch a watcher, and a missing one comes back as an
  // error no_watcher() knows.
  auto reply = glib::adopt(g_dbus_connection_call_sync(
      bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskLimitMs, nullptr, error.out()));
  if (!reply) return no_watcher(error.get()) ? legacy_tray_running() : true;
  glib::Handle<GVariant> value;
  g_variant_get(reply.get(), "(v)", value.out());
  // A value that is not a boolean counts as shown, and g_variant_get_boolean() is not called on
  // it.
  return !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get());
}

}  // namespace vorn::desktop::tray
