#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vorn::desktop::config {

inline constexpr int kWindowIconSize = 16;

template <int Size>
using MarkPixels = std::array<std::uint8_t, static_cast<std::size_t>(Size) * Size * 4>;

// The product's mark on a 16-unit square: a violet disc with a white "V"
// drawn as a line with round ends.
namespace mark {
inline constexpr double kDiscCentre = 8;
inline constexpr double kDiscRadius = 7.5;
struct Point {
  double x;
  double y;
};
inline constexpr std::array<Point, 3> kV = {{{4.5, 4.5}, {8, 11.5}, {11.5, 4.5}}};
inline constexpr double kVHalfWidth = 1;
inline constexpr std::array<std::uint8_t, 3> kDiscColour = {0x5b, 0x4b, 0xd6};
}  // namespace mark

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

// The mark at size x size pixels (a multiple of 16) into `pixels`, which
// holds size * size * 4 bytes: RGBA with 8 bits a channel, rows top to bottom.
constexpr void draw_mark_into(std::span<std::uint8_t> pixels, int size) {
  using namespace mark;
  const double s = size / 16.0;
  const double r = kDiscRadius * s;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const double dx = cx - kDiscCentre * s;
      const double dy = cy - kDiscCentre * s;
      const bool in_disc = dx * dx + dy * dy <= r * r;
      const bool in_v =
          std::min(detail::distance_squared(cx, cy, kV[0].x * s, kV[0].y * s, kV[1].x * s, kV[1].y * s),
                   detail::distance_squared(cx, cy, kV[2].x * s, kV[2].y * s, kV[1].x * s, kV[1].y * s)) <=
          (kVHalfWidth * s) * (kVHalfWidth * s);
      const std::size_t at = static_cast<std::size_t>(y * size + x) * 4;
      if (in_v) {
        pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 0xff;
      } else if (in_disc) {
        pixels[at] = kDiscColour[0];
        pixels[at + 1] = kDiscColour[1];
        pixels[at + 2] = kDiscColour[2];
        pixels[at + 3] = 0xff;
      } else {
        pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 0;
      }
    }
  }
}

// The mark at Size x Size pixels (a multiple of 16).
template <int Size>
constexpr MarkPixels<Size> draw_mark() {
  static_assert(Size % 16 == 0);
  MarkPixels<Size> pixels{};
  draw_mark_into(pixels, Size);
  return pixels;
}

// The default icon of every window: the mark at 16 x 16.
const MarkPixels<kWindowIconSize>& default_window_icon();

// The same mark as an SVG document on a 16-unit view box, for icon themes.
std::string mark_svg();

}  // namespace vorn::desktop::config
