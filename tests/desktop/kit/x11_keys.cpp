/*
 * Resolves a whole chord to keycodes first, then sends the presses in the order given and the
 * releases in reverse: "Shift_L+Tab" sends Shift_L down, Tab down, Tab up, Shift_L up.
 */
#include "tests/desktop/kit/x11_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <ranges>
#include <stdexcept>
#include <vector>

namespace vorn::testkit {

X11Keys::X11Keys() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the X display");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    // The destructor does not run when a constructor throws, so the connection is closed here.
    XCloseDisplay(display_);
    throw std::runtime_error("the X server has no XTEST");
  }
}

X11Keys::~X11Keys() { XCloseDisplay(display_); }

bool X11Keys::press(const std::string& chord) const {
  std::vector<KeyCode> keys;
  for (const auto part : chord | std::views::split('+')) {
    const std::string name(part.begin(), part.end());
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    // No event has been sent yet, so an unknown or empty name leaves no key held down.
    if (code == 0) return false;
    keys.push_back(code);
  }
  for (const KeyCode code : keys) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (const KeyCode code : keys | std::views::reverse) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Waits until the server has processed the events; the focused client may still have to read
  // them.
  XSync(display_, False);
  return true;
}

}  // namespace vorn::testkit
