#include "bench/desktop/first_paint.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace vorn::bench {
namespace {

// The corner read: the floor's heading and our shell's wordmark lie in it.
constexpr int kCornerWidth = 320;
constexpr int kCornerHeight = 120;
constexpr auto kPollEvery = std::chrono::milliseconds(10);

bool has_two_colours(XImage* image) {
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if (XGetPixel(image, x, y) != first) return true;
    }
  }
  return false;
}

// Whether the corner shows more than a blank; false while it cannot be read.
bool painted(Display* display, unsigned long window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  const int width = std::min(kCornerWidth, attributes.width);
  const int height = std::min(kCornerHeight, attributes.height);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const bool two = has_two_colours(image);
  XDestroyImage(image);
  return two;
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> wait_for_first_paint(unsigned long window,
                                                                          std::chrono::milliseconds limit) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("cannot open the X display");
  // A window gone meanwhile is an error for the X server, not for us.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::chrono::steady_clock::time_point> seen;
  while (std::chrono::steady_clock::now() < deadline) {
    if (painted(display, window)) {
      seen = std::chrono::steady_clock::now();
      break;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return seen;
}

}  // namespace vorn::bench
