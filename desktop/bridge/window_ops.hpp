#pragma once

namespace vorn::desktop::bridge {

// What a page may do to its own window. Called on the main thread.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // Moves the window with the pointer; false when the primary button that
  // pressed on the page is no longer held.
  virtual bool start_dragging() = 0;
};

}  // namespace vorn::desktop::bridge
