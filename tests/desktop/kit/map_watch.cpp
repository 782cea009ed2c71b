/*
 * Selects substructure events on the root window over an X connection of its own, then waits on
 * that connection's socket until a window is mapped or the time is up.
 */
#include "tests/desktop/kit/map_watch.hpp"

#include <X11/Xlib.h>

#include <stdexcept>

#include "tests/desktop/kit/readable_before.hpp"

namespace vorn::testkit {

MapWatch::MapWatch() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the X display");
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // The server has handled the selection once this returns, so a window mapped right after
  // construction is not missed.
  XSync(display_, False);
}

MapWatch::~MapWatch() { XCloseDisplay(display_); }

std::optional<MapWatch::Mapped> MapWatch::wait_for_map(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Xlib may already hold events it has read, which polling the socket would not show, so its
    // queue is emptied before each wait.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) {
        return Mapped{std::chrono::steady_clock::now(), event.xmap.window};
      }
    }
    if (!readable_before(ConnectionNumber(display_), deadline)) return std::nullopt;
  }
}

}  // namespace vorn::testkit
