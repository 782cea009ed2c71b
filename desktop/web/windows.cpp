#include "desktop/web/windows.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/windows/window_frame.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/frontend_error_forwarder_script.hpp"
#include "desktop/web/web_process_recovery.hpp"

namespace vorn::desktop::web {

using windows::Placement;
using windows::WindowRow;

namespace {

// What a web view shows before its page paints, and around it on a resize.
GdkRGBA page_background() {
  constexpr auto c = config::kPageBackground;
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
}

// A frame shown for an opening that does not need it (its window exists
// already, or cannot be made) goes, rather than stay on screen empty.
void discard(glib::Handle<GtkWidget>& frame) {
  if (frame) gtk_widget_destroy(frame.get());
}

}  // namespace

struct Windows::Entry {
  glib::Handle<GtkWidget> window;
  glib::Handle<WebKitWebView> view;
  // The label of the window that had the focus when this one was made.
  std::string opener;
  glib::SignalConnection give_focus_back;
  glib::SignalConnection close_request;
  glib::SignalConnection focus_loss;
  glib::SignalConnection destroy;
  glib::SignalConnection first_draw;
  glib::SignalConnection retitle;
  // Made with the view; goes before it and the window.
  std::optional<WebProcessRecovery> recovery;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window.get()); }
};

Windows::Windows(Bridge& bridge, runtime::EventSink& events, WindowsOptions options)
    : bridge_(bridge), events_(events), options_(std::move(options)) {}

Windows::~Windows() {
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& [label, entry] : entries) {
    entry->destroy.disconnect();
    gtk_widget_destroy(entry->window.get());
  }
}

WindowResult Windows::open_window(std::string_view name, std::string_view argument) {
  auto row = windows::window_row(name);
  if (!row) return std::unexpected(row.error());
  return open(**row, argument);
}

WindowResult Windows::open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) {
  auto row = windows::window_row(name);
  if (!row) {
    discard(frame);
    return std::unexpected(row.error());
  }
  return open(**row, argument, std::move(frame));
}

WindowResult Windows::close_window(std::string_view name, std::string_view argument) {
  auto row = windows::window_row(name);
  if (!row) return std::unexpected(row.error());
  if (GtkWindow* window = find(windows::window_label(**row, argument))) gtk_window_close(window);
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

WindowResult Windows::open(const WindowRow& row, std::string_view argument, glib::Handle<GtkWidget> frame) {
  auto checked = windows::checked_window_label(row, argument);
  if (!checked) {
    discard(frame);
    return std::unexpected(checked.error());
  }
  const std::string& label = *checked;
  if (opening_.contains(label)) {
    discard(frame);
    return {};
  }
  opening_.insert(label);
  struct Release {
    std::set<std::string, std::less<>>& opening;
    const std::string& label;
    ~Release() { opening.erase(label); }  // also when the opening is abandoned
  } release{opening_, label};

  GtkWindow* window = find(label);
  const bool reopened = window != nullptr;
  Entry* made = nullptr;
  bool reloaded = false;
  if (reopened) {
    discard(frame);
    if (row.resize_on_reopen) gtk_window_resize(window, row.size.width, row.size.height);
    // Not shown dead: its page loads again, on the view asked for if any.
    Entry& entry = *entries_.find(label)->second;
    reloaded = entry.recovery->shown_again(argument.empty() ? std::string() : windows::window_uri(row, argument));
  } else {
    auto created = create(row, label, std::move(frame));
    if (!created) return std::unexpected(created.error());
    made = *created;
    window = made->gtk_window();
  }
  windows::show_and_focus(window);
  // Loaded once shown, so the window appears before its page is ready.
  if (made != nullptr) load_page(*made, windows::window_uri(row, argument));
  if (reopened && !reloaded && !argument.empty() && !row.reopen_event.empty()) {
    events_.emit(row.reopen_event, std::string(argument));
  }
  if (row.placement == Placement::CentredOnEveryOpening) windows::centre(window, row.size);
  return {};
}

// A view that shows a page already (one made ahead) is drawn once at its
// window's size before it navigates: at a new size WebKit waits on the main
// loop, half a second at most, for the web process to draw, which it does
// not while a navigation is under way.
void Windows::load_page(Entry& entry, std::string uri) {
  WebKitWebView* view = entry.view.get();
  entry.recovery->opened_on(uri);
  log::debug(config::kAppLogTarget, "window made; its page loads", {{"page", uri}});
  if (webkit_web_view_get_uri(view) == nullptr) {
    webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  entry.first_draw = glib::connect<gboolean(GtkWidget*, cairo_t*)>(
      view, "draw", [view, uri = std::move(uri), asked = false](GtkWidget*, cairo_t*) mutable -> gboolean {
        if (asked) return FALSE;
        asked = true;
        glib::post_to(nullptr, [view = glib::retain(view), uri] {
          // Not when the window went meanwhile.
          if (gtk_widget_get_parent(GTK_WIDGET(view.get())) != nullptr) {
            webkit_web_view_load_uri(view.get(), uri.c_str());
          }
        });
        return FALSE;
      });
}

std::expected<Windows::Entry*, std::string> Windows::create(const WindowRow& row, const std::string& label,
                                                            glib::Handle<GtkWidget> frame) {
  auto entry = std::make_unique<Entry>();
  if (!frame) {
    frame = windows::make_window_frame(row, label, find("shell"));
    windows::give_window_icon(GTK_WINDOW(frame.get()));
  }
  entry->window = std::move(frame);
  GtkWindow* window = entry->gtk_window();

  std::vector<std::string> scripts;
  if (row.forward_errors) scripts.emplace_back(kFrontendErrorForwarder);
  entry->view = bridge_.create_view(label, scripts);
  const GdkRGBA background = page_background();
  webkit_web_view_set_background_color(entry->view.get(), &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view.get()));
  gtk_widget_show(GTK_WIDGET(entry->view.get()));
  // The view is the window's focus widget. A window shown before its view
  // came (shown early, while the web half loaded) chose its focus when it
  // had nothing to focus, and would otherwise pass no key to the page until
  // a Tab moved the focus in.
  gtk_widget_grab_focus(GTK_WIDGET(entry->view.get()));

  // A window closed while it has the focus gives it back to the window that
  // opened it (a dialog to the shell), as a window manager may not: without
  // one the keyboard would reach no window at all.
  entry->opener = active_label();
  entry->give_focus_back = glib::connect<gboolean(GtkWidget*, GdkEvent*)>(
      window, "delete-event", [this](GtkWidget* widget, GdkEvent*) -> gboolean {
        give_focus_back(GTK_WINDOW(widget));
        return FALSE;  // the close goes on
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
  // The window is titled as its page says (the shell after its view); an
  // untitled page, or none yet, leaves the row's title.
  entry->retitle = glib::connect<void(WebKitWebView*, GParamSpec*)>(
      entry->view.get(), "notify::title", [window](WebKitWebView* view, GParamSpec*) {
        const char* title = webkit_web_view_get_title(view);
        if (title != nullptr && *title != '\0') gtk_window_set_title(window, title);
      });
  entry->recovery.emplace(label, window, entry->view.get());

  Entry* raw = entry.get();
  entries_.emplace(label, std::move(entry));
  if (options_.on_created) options_.on_created(window);
  return raw;
}

std::string Windows::active_label() const {
  for (const auto& [label, entry] : entries_) {
    if (gtk_window_is_active(entry->gtk_window())) return label;
  }
  return {};
}

void Windows::give_focus_back(GtkWindow* closing) {
  if (!gtk_window_is_active(closing)) return;
  for (const auto& [label, entry] : entries_) {
    if (entry->gtk_window() != closing) continue;
    GtkWindow* opener = entry->opener.empty() ? nullptr : find(entry->opener);
    if (opener && opener != closing && gtk_widget_get_visible(GTK_WIDGET(opener))) gtk_window_present(opener);
    return;
  }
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
