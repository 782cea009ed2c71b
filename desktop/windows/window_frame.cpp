#include "desktop/windows/window_frame.hpp"

#include <gtk/gtk.h>

#include <vector>

#include "desktop/art/product_mark.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/windows/window_manager.hpp"

namespace vorn::desktop::windows {
namespace {

// The mark at every size, so a window switcher or a title bar picks a sharp
// one; drawn once.
const std::vector<glib::Handle<GdkPixbuf>>& window_icons() {
  static const std::vector<glib::Handle<GdkPixbuf>> icons = [] {
    std::vector<glib::Handle<GdkPixbuf>> out;
    for (const int size : art::kMarkSizes) {
      const auto pixels = art::mark_rgba(size);
      auto bytes = glib::adopt(g_bytes_new(pixels.data(), pixels.size()));
      out.push_back(glib::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4)));
    }
    return out;
  }();
  return icons;
}

GdkWMFunction window_functions(const WindowRow& row) {
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (row.resizable) functions |= GDK_FUNC_RESIZE;
  if (row.minimize_button) functions |= GDK_FUNC_MINIMIZE;
  if (row.maximize_button) functions |= GDK_FUNC_MAXIMIZE;
  return static_cast<GdkWMFunction>(functions);
}

// Where no window manager frames the window, a header bar holds its title
// and the one button that works without a manager, the close button.
void give_header_bar(GtkWindow* window) {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
  gtk_widget_show(bar);
  gtk_window_set_titlebar(window, bar);
}

void apply_attributes(GtkWindow* window, const WindowRow& row, const std::string& label) {
  // The system's frame: the manager's, else a header bar. The pages draw no
  // window buttons of their own.
  if (!window_manager_frames(GTK_WIDGET(window))) give_header_bar(window);
  // After the title bar, which shows the title from then on.
  gtk_window_set_title(window, std::string(row.title).c_str());
  gtk_window_set_role(window, label.c_str());
  gtk_window_set_default_size(window, row.size.width, row.size.height);
  if (row.minimum) {
    GdkGeometry geometry{};
    geometry.min_width = row.minimum->width;
    geometry.min_height = row.minimum->height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, row.resizable);
  gtk_window_set_skip_taskbar_hint(window, !row.taskbar_button);
  gtk_window_set_keep_above(window, row.keep_above);
  if (row.placement != Placement::Anywhere) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// What the window shows before its page paints, and around it on a resize.
// One style for every window, parsed once.
void paint_page_background(GtkWindow* window) {
  static const glib::Handle<GtkCssProvider> provider = [] {
    constexpr auto c = config::kPageBackground;
    const std::string css = "window { background-color: rgb(" + std::to_string(c.red) + ", " +
                            std::to_string(c.green) + ", " + std::to_string(c.blue) + "); }";
    auto made = glib::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(made.get(), css.c_str(), -1, nullptr);
    return made;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The monitor a shown window is on; null for a window not shown.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window))) return nullptr;
  return gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
}

// The height of the header bar the window draws itself; 0 with the window
// manager's frame, which the manager places around the window.
int header_bar_height(GtkWindow* window) {
  GtkWidget* bar = gtk_window_get_titlebar(window);
  if (bar == nullptr || !gtk_widget_get_visible(bar)) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &natural);
  return natural;
}

// Moves the window, its page at `size`, to the middle of the monitor's work
// area.
void centre_on(GtkWindow* window, WindowSize size, GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int height = size.height + header_bar_height(window);
  gtk_window_move(window, area.x + (area.width - size.width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

// The pages are dark. What GTK draws for them, a <select>'s pop-up among it,
// follows the theme's dark variant rather than light.
void prefer_dark_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  // Each setting, even to the same value, makes GTK reload its theme.
  if (!dark) g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

void draw_window_icons() { window_icons(); }

glib::Handle<GtkWidget> make_window_frame(const WindowRow& row, const std::string& label, GtkWindow* shell) {
  auto frame = glib::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(frame.get());
  apply_attributes(window, row, label);
  prefer_dark_theme();
  paint_page_background(window);
  if (row.placement == Placement::CentredOnShellWhenCreated) {
    if (GdkMonitor* monitor = monitor_of(shell)) centre_on(window, row.size, monitor);
  }
  // Realized now, so the window manager reads its functions before the
  // window is first mapped.
  gtk_widget_realize(frame.get());
  gdk_window_set_functions(gtk_widget_get_window(frame.get()), window_functions(row));
  return frame;
}

void give_window_icon(GtkWindow* window) {
  GList* list = nullptr;
  for (const auto& icon : window_icons()) list = g_list_append(list, icon.get());
  gtk_window_set_icon_list(window, list);
  g_list_free(list);
}

void show_and_focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

void centre(GtkWindow* window, WindowSize size) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = monitor_of(window);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) centre_on(window, size, monitor);
}

}  // namespace vorn::desktop::windows
