#pragma once

namespace vorn::desktop::tray {

// Whether the display can hold a legacy (XEmbed) system tray at all: only
// an X11 one can. Main thread, once GTK is up.
bool legacy_tray_possible();

// Whether any tray shows our icon: the StatusNotifierWatcher says a host is
// registered, or, with no watcher on the bus, a legacy system tray runs on
// the X11 display (the indicator then falls back to it). A watcher that
// does not answer counts as showing it, so only a plain "no" changes what a
// launch does. Asked at each launch, on the main thread, within 2 s: the
// watcher is a local service that answers at once.
bool tray_shown();

}  // namespace vorn::desktop::tray
