#pragma once

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkStatusIcon GtkStatusIcon;

namespace vorn::desktop::tray {

// The legacy (XEmbed) tray icon that stands in for the indicator where no
// StatusNotifier host takes it: the indicator's image, title and menu, shown
// while the indicator is not passive. The indicator's class calls these in
// place of the library's own pair (AppIndicatorClass's fallback and
// unfallback).
//
// The library's own fallback names the icon's window once it has made it
// (gtk_status_icon_set_name). Beside a running legacy tray GTK has embedded
// the icon by then, and to rename it GTK takes it out and makes it anew;
// GDK then meets the new window's first map with its updates not frozen,
// and says so at every start: "gdk_window_thaw_toplevel_updates: assertion
// 'window->update_and_descendants_freeze_count > 0' failed". This one never
// renames the icon. Main thread.
GtkStatusIcon* make_legacy_tray_icon(AppIndicator* indicator);
void drop_legacy_tray_icon(AppIndicator* indicator, GtkStatusIcon* icon);

}  // namespace vorn::desktop::tray
