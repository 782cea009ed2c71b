#pragma once

namespace vorn::desktop::shell {

// Sends what GLib, GTK and WebKit log through g_log into our logger, with
// the log domain as target ("Gtk", "GLib-GIO", ...), so the one filter
// decides. Call before the first GTK call.
void route_glib_log();

}  // namespace vorn::desktop::shell
