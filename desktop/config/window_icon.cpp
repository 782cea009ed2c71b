#include "desktop/config/window_icon.hpp"

#include <algorithm>

namespace vorn::desktop::config {
namespace {

using Pixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

// Squared distance from (px, py) to the segment (ax, ay)-(bx, by).
constexpr double distance_squared(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double qx = ax + t * dx - px;
  const double qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

constexpr Pixels draw_icon() {
  Pixels pixels{};
  for (int y = 0; y < kWindowIconSize; ++y) {
    for (int x = 0; x < kWindowIconSize; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const bool in_disc = (cx - 8) * (cx - 8) + (cy - 8) * (cy - 8) <= 7.5 * 7.5;
      const bool in_v = std::min(distance_squared(cx, cy, 4.5, 4.5, 8, 11.5), distance_squared(cx, cy, 11.5, 4.5, 8, 11.5)) <= 1.0;
      const std::size_t at = static_cast<std::size_t>(y * kWindowIconSize + x) * 4;
      if (in_v) {
        pixels[at] = pixels[at + 1] = pixels[at + 2] = 0xff;
        pixels[at + 3] = 0xff;
      } else if (in_disc) {
        pixels[at] = 0x5b;
        pixels[at + 1] = 0x4b;
        pixels[at + 2] = 0xd6;
        pixels[at + 3] = 0xff;
      }
    }
  }
  return pixels;
}

constexpr Pixels kIcon = draw_icon();

}  // namespace

const Pixels& default_window_icon() { return kIcon; }

}  // namespace vorn::desktop::config
