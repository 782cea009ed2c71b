#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace vorn::testkit {

// Presses keys as a keyboard does, through the X server's XTEST extension
// over a connection of its own to $DISPLAY: the server sends them to the
// window holding the input focus, with the keymap the client reads them by.
class X11Keys {
 public:
  X11Keys();
  ~X11Keys();
  X11Keys(const X11Keys&) = delete;
  X11Keys& operator=(const X11Keys&) = delete;

  // Presses and releases a chord of keysym names joined by '+', modifiers
  // first: "Tab", "Shift_L+Tab", "Return". False for a name the keymap lacks.
  bool press(const std::string& chord) const;

 private:
  Display* display_ = nullptr;
};

}  // namespace vorn::testkit
