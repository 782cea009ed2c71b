/*
 * Supplies the mark as RGBA pixels, drawn at compile time, and as SVG text, built on each call.
 * Both take the shape and the disc's colour from the constants in window_icon.hpp, so a change
 * there reaches both.
 */
#include "desktop/config/window_icon.hpp"

#include <charconv>

#include "core/hex.hpp"

namespace vorn::desktop::config {
namespace {

constexpr MarkPixels<kWindowIconSize> kIcon = draw_mark<kWindowIconSize>();

// The shortest text that reads back as `value`.
std::string number(double value) {
  // The shortest form of a double fits in 32 characters, so the error code is not looked at.
  // to_chars ignores the locale: 7.5 keeps its dot.
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

std::string hex_colour(const std::array<std::uint8_t, 3>& rgb) {
  return "#" + core::hex_encode(std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
}

}  // namespace

const MarkPixels<kWindowIconSize>& default_window_icon() { return kIcon; }

std::string mark_svg() {
  using namespace mark;
  std::string points;
  // Gives "4.5,4.5 8,11.5 11.5,4.5".
  for (const Point& p : kV) points += (points.empty() ? "" : " ") + number(p.x) + "," + number(p.y);
  // The stroke is twice kVHalfWidth because the pixel version measures that distance to either
  // side of the line.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\">"
         "<circle cx=\"" + number(kDiscCentre) + "\" cy=\"" + number(kDiscCentre) + "\" r=\"" + number(kDiscRadius) +
         "\" fill=\"" + hex_colour(kDiscColour) + "\"/>"
         "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" +
         number(2 * kVHalfWidth) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";
}

}  // namespace vorn::desktop::config
