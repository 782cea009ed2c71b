#include "desktop/windows/window_manager.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string_view>

namespace vorn::desktop::windows {

bool window_manager_frames(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GDK_IS_X11_DISPLAY(display)) {
    // GDK names the manager from its _NET_SUPPORTING_WM_CHECK window, and
    // "unknown" where there is none.
    return std::string_view(gdk_x11_screen_get_window_manager_name(gtk_widget_get_screen(window))) != "unknown";
  }
#endif
  (void)window;
  return true;
}

}  // namespace vorn::desktop::windows
