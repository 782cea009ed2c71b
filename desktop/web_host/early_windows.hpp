#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/glib/handle.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/windows/window_catalogue.hpp"
#include "desktop/windows/window_control.hpp"

typedef struct _GtkWidget GtkWidget;

namespace vorn::desktop::web_host {

// The openings that wait for the web half, one per label in the order
// asked, each with the window shown for it meanwhile: its frame, which the
// web half fills with the page once it is made. A window the user closes
// meanwhile drops its opening. Main thread only.
class EarlyWindows {
 public:
  struct Opening {
    std::string name;
    std::string argument;
    std::string label;
    const windows::WindowRow* row = nullptr;
    // None until shown.
    glib::Handle<GtkWidget> frame;
    glib::SignalConnection destroyed;
  };

  EarlyWindows() = default;
  // Closes the windows still waiting.
  ~EarlyWindows();
  EarlyWindows(const EarlyWindows&) = delete;
  EarlyWindows& operator=(const EarlyWindows&) = delete;

  // An opening of `row` under `label`; a second one of the same label takes
  // the first one's place in the queue with its own argument (the page,
  // not loaded yet, opens on the newer one) and brings its window forward.
  void add(const windows::WindowRow& row, std::string_view name, std::string_view argument, std::string label);
  // From now on every opening's window shows at once (those waiting
  // first): nothing that would stop the web half is left to find.
  void show();
  // From now on every shown window has the product's icon (those shown
  // first). Under X11 the first icon makes Xlib load a library, which
  // waits while the module loads on another thread.
  void give_icons();

  bool holds(std::string_view label) const;
  bool empty() const { return openings_.empty(); }
  // The input focus for the opening's window; one not shown yet takes it
  // when shown.
  runtime::WindowResult focus(std::string_view label);
  // Drops the opening and closes its window.
  void close(std::string_view label);
  // Drops every opening and closes their windows.
  void close_all();
  // The first opening, taken out of the queue (its window is the taker's).
  std::optional<Opening> take_first();

 private:
  using Openings = std::vector<std::unique_ptr<Opening>>;

  Openings::iterator find(std::string_view label);
  void show(Opening& opening);
  void forget(GtkWidget* frame);

  Openings openings_;
  bool showing_ = false;
  bool with_icons_ = false;
};

}  // namespace vorn::desktop::web_host
