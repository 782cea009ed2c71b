#include "desktop/web/windows.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "desktop/config/app_config.hpp"
#include "desktop/art/product_mark.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/shell/window_label.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/frontend_error_forwarder_script.hpp"

namespace vorn::desktop::web {

using shell::Placement;
using shell::WindowRow;
using shell::WindowSize;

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

void set_window_icons(GtkWindow* window) {
  GList* list = nullptr;
  for (const auto& icon : window_icons()) list = g_list_append(list, icon.get());
  gtk_window_set_icon_list(window, list);
  g_list_free(list);
}

GdkWMFunction window_functions(const WindowRow& row) {
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (row.resizable) functions |= GDK_FUNC_RESIZE;
  if (row.minimize_button) functions |= GDK_FUNC_MINIMIZE;
  if (row.maximize_button) functions |= GDK_FUNC_MAXIMIZE;
  return static_cast<GdkWMFunction>(functions);
}

void apply_attributes(GtkWindow* window, const WindowRow& row, const std::string& label) {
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
  gtk_window_set_decorated(window, row.decorated);
  gtk_window_set_skip_taskbar_hint(window, !row.taskbar_button);
  gtk_window_set_keep_above(window, row.keep_above);
  if (row.placement == Placement::CentredWhenCreated || row.placement == Placement::CentredOnShellWhenCreated) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  set_window_icons(window);
}

// Shows the window and asks for the input focus.
void show_and_focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

// The monitor a shown window is on; null for a window not shown.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface || !gtk_widget_get_visible(GTK_WIDGET(window))) return nullptr;
  return gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
}

// Moves the window, at `size`, to the middle of the monitor's work area.
void centre_on(GtkWindow* window, WindowSize size, GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2);
}

// The middle of the window's own monitor, else of the primary one.
void centre(GtkWindow* window, WindowSize size) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = monitor_of(window);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) centre_on(window, size, monitor);
}

// What a web view shows before its page paints, and around it on a resize.
GdkRGBA page_background() {
  constexpr auto c = config::kPageBackground;
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
}

// The same for the window itself, drawn before its web view's first frame.
glib::Handle<GtkCssProvider> window_background_css() {
  constexpr auto c = config::kPageBackground;
  const std::string css = "window { background-color: rgb(" + std::to_string(c.red) + ", " + std::to_string(c.green) +
                          ", " + std::to_string(c.blue) + "); }";
  auto provider = glib::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  return provider;
}

std::expected<const WindowRow*, std::string> catalogue_row(std::string_view name) {
  const WindowRow* row = shell::find_window_row(name);
  if (row == nullptr) return std::unexpected("no window named \"" + std::string(name) + "\"");
  return row;
}

}  // namespace

struct Windows::Entry {
  glib::Handle<GtkWidget> window;
  glib::Handle<WebKitWebView> view;
  glib::SignalConnection realize;
  glib::SignalConnection close_request;
  glib::SignalConnection focus_loss;
  glib::SignalConnection destroy;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
};

Windows::Windows(Bridge& bridge, runtime::EventSink& events, WindowsOptions options)
    : bridge_(bridge), events_(events), options_(std::move(options)), background_css_(window_background_css()) {}

Windows::~Windows() {
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& [label, entry] : entries) {
    entry->destroy.disconnect();
    gtk_widget_destroy(entry->window.get());
  }
}

WindowResult Windows::open_window(std::string_view name, std::string_view argument) {
  auto row = catalogue_row(name);
  if (!row) return std::unexpected(row.error());
  return open(**row, argument);
}

WindowResult Windows::close_window(std::string_view name, std::string_view argument) {
  auto row = catalogue_row(name);
  if (!row) return std::unexpected(row.error());
  if (GtkWindow* window = find(shell::window_label(**row, argument))) gtk_window_close(window);
  return {};
}

GtkWindow* Windows::find(std::string_view label) const {
  const auto it = entries_.find(label);
  return it == entries_.end() ? nullptr : it->second->gtk_window();
}

WebKitWebView* Windows::view(std::string_view label) const {
  const auto it = entries_.find(label);
  return it == entries_.end() ? nullptr : it->second->view.get();
}

WindowResult Windows::focus(std::string_view label) {
  GtkWindow* window = find(label);
  if (!window) return std::unexpected("no window labelled " + std::string(label));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface) return std::unexpected("window " + std::string(label) + " was never shown");
  gdk_window_focus(surface, gtk_get_current_event_time());
  return {};
}

WindowResult Windows::open(const WindowRow& row, std::string_view argument) {
  const std::string label = shell::window_label(row, argument);
  if (opening_.contains(label)) return {};
  opening_.insert(label);
  struct Release {
    std::set<std::string, std::less<>>& opening;
    const std::string& label;
    ~Release() { opening.erase(label); }  // also when the opening is abandoned
  } release{opening_, label};

  GtkWindow* window = find(label);
  const bool reopened = window != nullptr;
  Entry* made = nullptr;
  if (reopened) {
    if (row.resize_on_reopen) gtk_window_resize(window, row.size.width, row.size.height);
  } else {
    auto created = create(row, label);
    if (!created) return std::unexpected(created.error());
    made = *created;
    window = made->gtk_window();
  }
  show_and_focus(window);
  // Loaded once shown, so the window appears before its page is ready.
  if (made != nullptr) webkit_web_view_load_uri(made->view.get(), shell::window_uri(row, argument).c_str());
  if (reopened && !argument.empty() && !row.reopen_event.empty()) {
    events_.emit(row.reopen_event, std::string(argument));
  }
  if (row.placement == Placement::CentredOnEveryOpening) centre(window, row.size);
  return {};
}

std::expected<Windows::Entry*, std::string> Windows::create(const WindowRow& row, const std::string& label) {
  if (!shell::valid_window_label(label)) return std::unexpected("invalid window label \"" + label + "\"");
  auto entry = std::make_unique<Entry>();
  entry->window = glib::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = entry->gtk_window();
  apply_attributes(window, row, label);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(background_css_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (row.placement == Placement::CentredOnShellWhenCreated) {
    if (GdkMonitor* monitor = monitor_of(find("shell"))) centre_on(window, row.size, monitor);
  }

  std::vector<std::string> scripts;
  if (row.forward_errors) scripts.emplace_back(kFrontendErrorForwarder);
  entry->view = bridge_.create_view(label, scripts);
  const GdkRGBA background = page_background();
  webkit_web_view_set_background_color(entry->view.get(), &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view.get()));
  gtk_widget_show(GTK_WIDGET(entry->view.get()));

  const GdkWMFunction functions = window_functions(row);
  entry->realize = glib::connect<void(GtkWidget*)>(window, "realize", [functions](GtkWidget* widget) {
    gdk_window_set_functions(gtk_widget_get_window(widget), functions);
  });
  if (row.hide_on_close) {
    entry->close_request = glib::connect<gboolean(GtkWidget*, GdkEvent*)>(
        window, "delete-event", [](GtkWidget* widget, GdkEvent*) -> gboolean {
          gtk_widget_hide(widget);
          return TRUE;  // cancels the close
        });
  }
  if (row.hide_on_focus_loss) {
    entry->focus_loss = glib::connect<gboolean(GtkWidget*, GdkEventFocus*)>(
        window, "focus-out-event", [](GtkWidget* widget, GdkEventFocus*) -> gboolean {
          gtk_widget_hide(widget);
          return FALSE;
        });
  }
  entry->destroy = glib::connect<void(GtkWidget*)>(
      window, "destroy", [this](GtkWidget* widget) { forget(GTK_WINDOW(widget)); });

  Entry* raw = entry.get();
  entries_.emplace(label, std::move(entry));
  if (options_.on_created) options_.on_created(window);
  return raw;
}

void Windows::forget(GtkWindow* window) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second->gtk_window() != window) continue;
    // The entry holds the handler now running; it goes once the emission is over.
    auto gone = std::make_shared<std::unique_ptr<Entry>>(std::move(it->second));
    entries_.erase(it);
    glib::post_to(nullptr, [gone] {});
    return;
  }
}

}  // namespace vorn::desktop::web
