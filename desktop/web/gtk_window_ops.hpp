#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "desktop/bridge/window_ops.hpp"
#include "desktop/glib/signal.hpp"

namespace vorn::desktop::web {

// The window operations on the GTK window that holds a view. A drag starts
// from the last primary press on the view, and only while it is held.
class GtkWindowOps final : public bridge::WindowOps {
 public:
  explicit GtkWindowOps(WebKitWebView* view);

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  bool start_dragging() override;

 private:
  struct Press {
    int x_root;
    int y_root;
    guint32 time;
  };

  GtkWindow* window() const;

  WebKitWebView* view_;
  std::optional<Press> held_;
  glib::SignalConnection pressed_;
  glib::SignalConnection released_;
};

}  // namespace vorn::desktop::web
