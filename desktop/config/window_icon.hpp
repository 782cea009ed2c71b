#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn::desktop::config {

inline constexpr int kWindowIconSize = 16;

template <int Size>
using MarkPixels = std::array<std::uint8_t, static_cast<std::size_t>(Size) * Size * 4>;

namespace detail {

// Squared distance from (px, py) to the segment (ax, ay)-(bx, by).
constexpr double distance_squared(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double qx = ax + t * dx - px;
  const double qy = ay + t * dy - py;
  return qx * qx + qy * qy;
}

}  // namespace detail

// The product's mark at Size x Size pixels (a multiple of 16): a violet disc
// with a white "V", RGBA with 8 bits a channel, rows top to bottom.
template <int Size>
constexpr MarkPixels<Size> draw_mark() {
  static_assert(Size % 16 == 0);
  constexpr double s = Size / 16.0;
  MarkPixels<Size> pixels{};
  for (int y = 0; y < Size; ++y) {
    for (int x = 0; x < Size; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const bool in_disc = (cx - 8 * s) * (cx - 8 * s) + (cy - 8 * s) * (cy - 8 * s) <= (7.5 * s) * (7.5 * s);
      const bool in_v = std::min(detail::distance_squared(cx, cy, 4.5 * s, 4.5 * s, 8 * s, 11.5 * s),
                                 detail::distance_squared(cx, cy, 11.5 * s, 4.5 * s, 8 * s, 11.5 * s)) <= s * s;
      const std::size_t at = static_cast<std::size_t>(y * Size + x) * 4;
      if (in_v) {
        pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 0xff;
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

// The default icon of every window: the mark at 16 x 16.
const MarkPixels<kWindowIconSize>& default_window_icon();

}  // namespace vorn::desktop::config
