/*
 * Carries out a page's window requests as GTK calls on whichever window holds the view at that
 * moment. Two signal handlers on the view store the primary press and drop it at release.
 * start_dragging() uses that press up, so one press starts at most one drag.
 */
#include "desktop/web/gtk_window_ops.hpp"

namespace vorn::desktop::web {

GtkWindowOps::GtkWindowOps(WebKitWebView* view) : view_(view) {
  pressed_ = glib::connect<gboolean(GtkWidget*, GdkEventButton*)>(
      view, "button-press-event", [this](GtkWidget*, GdkEventButton* event) -> gboolean {
        // The second press of a double click also arrives as a GDK_2BUTTON_PRESS event, which adds
        // nothing to the plain press before it.
        if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
          held_ = Press{static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
        }
        return FALSE;  // the page still gets the press
      });
  released_ = glib::connect<gboolean(GtkWidget*, GdkEventButton*)>(
      view, "button-release-event", [this](GtkWidget*, GdkEventButton* event) -> gboolean {
        if (event->button == GDK_BUTTON_PRIMARY) held_.reset();
        return FALSE;
      });
}

GtkWindow* GtkWindowOps::window() const {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  // A widget in no window is its own toplevel, so the type check, not a null test, finds that
  // case.
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void GtkWindowOps::close() {
  if (GtkWindow* w = window()) gtk_window_close(w);
}

void GtkWindowOps::minimize() {
  if (GtkWindow* w = window()) gtk_window_iconify(w);
}

void GtkWindowOps::toggle_maximize() {
  GtkWindow* w = window();
  if (!w) return;
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
}

bool GtkWindowOps::start_dragging() {
  GtkWindow* w = window();
  if (!w || !held_) return false;
  // The window manager takes the pointer: the release never reaches the view.
  const Press press = *std::exchange(held_, std::nullopt);
  gtk_window_begin_move_drag(w, GDK_BUTTON_PRIMARY, press.x_root, press.y_root, press.time);
  return true;
}

}  // namespace vorn::desktop::web
