#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/glib/handle.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/shell/window_kind.hpp"

typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorn::desktop::bridge {
class Bridge;
}

namespace vorn::desktop::shell {

using runtime::WindowResult;

struct WindowsOptions {
  // Called with each new window before it is first shown (start-up adds it
  // to the application).
  std::function<void(GtkWindow*)> on_created;
};

// The desktop's windows by label: at most one GtkWindow holding one web view
// per label, its X11 role the label. Opening a label that has a window shows
// and focuses that window instead. Main thread only.
class Windows {
 public:
  explicit Windows(bridge::Bridge& bridge, WindowsOptions options = {});
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // An empty view: the page's default. An open shell is shown, focused and,
  // given a view, sent "shell://navigate"; it keeps its size and place.
  WindowResult open_shell(std::string_view view);
  // Centred on every opening. Succeeds at once, opening nothing, while
  // another opening of the wizard is under way.
  WindowResult open_wizard_window();
  // Closes the wizard when there is one.
  WindowResult close_wizard();
  WindowResult open_logs();
  WindowResult open_diagnostics();
  WindowResult open_routing_inspector();
  WindowResult open_drift_window(std::string_view tool_id);

  // A frameless, fixed-size window; an existing one gets `size` back.
  WindowResult build_app_window(std::string label, std::string uri, WindowSize size, bool transient);

  // Null when no window has the label.
  GtkWindow* find(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;
  // Gives the window the input focus; it is neither shown nor restored.
  WindowResult focus(std::string_view label);

 private:
  struct Entry;

  WindowResult open(const WindowKind& kind);
  std::expected<Entry*, std::string> create(const WindowKind& kind);
  void forget(GtkWindow* window);

  bridge::Bridge& bridge_;
  WindowsOptions options_;
  glib::Handle<GtkCssProvider> background_css_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  bool wizard_opening_ = false;
};

}  // namespace vorn::desktop::shell
