/*
 * Blocks its caller on one GetAddress call over the session bus and drops the answer, since having
 * the service running is all that is wanted.
 */
#include "desktop/web_host/accessibility_bus.hpp"

#include <gio/gio.h>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::web_host {

void start_accessibility_bus() {
  constexpr int kTimeoutMs = 5000;
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // No error pointer is passed, so a failed call just leaves the reply null.
  auto reply = glib::adopt(g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                       "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                       G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
}

}  // namespace vorn::desktop::web_host
