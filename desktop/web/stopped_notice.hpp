#pragma once

#include <functional>

#include "desktop/glib/handle.hpp"
#include "desktop/glib/signal.hpp"

typedef struct _GtkWidget GtkWidget;

namespace vorn::desktop::web {

// What a window shows in place of its page once the page ended too often:
// a plain message, "Reload", which takes the focus, and "Close". GTK's own
// widgets, so it shows and reads to a screen reader whatever the web
// processes do. Main thread.
struct StoppedNotice {
  inline static constexpr const char* kMessage = "This window stopped unexpectedly";

  glib::Handle<GtkWidget> widget;
  GtkWidget* reload_button = nullptr;
  glib::SignalConnection reloaded;
  glib::SignalConnection closed;
};

StoppedNotice make_stopped_notice(std::function<void()> reload, std::function<void()> close);

}  // namespace vorn::desktop::web
