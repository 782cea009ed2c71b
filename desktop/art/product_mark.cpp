/*
 * Draws one mark from shared coordinates on a 48-unit square and returns it as SVG text, RGBA
 * pixels or a PNG. The two pixel forms both go through draw(), which paints tile, routes and discs
 * in that order with cairo, while mark_svg() writes the same shapes as text. A changed constant
 * therefore reaches all three forms, but a new or altered shape has to be made in both draw() and
 * mark_svg().
 */
#include "desktop/art/product_mark.hpp"

#include <cairo.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <numbers>

namespace vorn::desktop::art {
namespace {

// The drawing on a 48-unit square, as in the wordmark.
struct Colour {
  double red;
  double green;
  double blue;
  // The same colour for the SVG; it has to change together with the three channels, which cairo
  // takes from 0 to 1.
  const char* hex;
};
constexpr Colour kAccent{1.0, 0x6b / 255.0, 0x35 / 255.0, "#ff6b35"};
constexpr Colour kInk{0x1a / 255.0, 0x0a / 255.0, 0x04 / 255.0, "#1a0a04"};
constexpr Colour kLight{1.0, 1.0, 1.0, "#ffffff"};
constexpr double kUnits = 48;
constexpr double kCornerRadius = 12;
struct Point {
  double x;
  double y;
};
// The two routes: from the upper corners down to where they join.
constexpr std::array<Point, 3> kRoutes = {{{11, 11.5}, {24, 36.5}, {37, 11.5}}};
constexpr double kRouteWidth = 5.5;
constexpr double kStartRadius = 3;
constexpr double kJoinRadius = 4;

struct Disc {
  Point centre;
  double radius;
  Colour colour;
};
// Painted over the routes. Both radii exceed half the route width (2.75), so the discs stand out
// beyond the line.
constexpr std::array<Disc, 3> kDiscs = {{{kRoutes[0], kStartRadius, kInk},
                                         {kRoutes[2], kStartRadius, kInk},
                                         {kRoutes[1], kJoinRadius, kLight}}};

// Without a precision, to_chars writes the shortest text that reads back as the same value, and it
// ignores the locale: 12 becomes "12" and 5.5 becomes "5.5", with the point that SVG needs.
std::string number(double value) {
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

void set_colour(cairo_t* cr, const Colour& colour) { cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue); }

// Four quarter arcs, clockwise from the upper right corner. Cairo links each arc to the end of the
// one before with a straight line, which forms the sides. With y pointing down, -half_pi is the
// top of a circle.
void rounded_square(cairo_t* cr) {
  constexpr double r = kCornerRadius;
  constexpr double half_pi = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, kUnits - r, r, r, -half_pi, 0);
  cairo_arc(cr, kUnits - r, kUnits - r, r, 0, half_pi);
  cairo_arc(cr, r, kUnits - r, r, half_pi, 2 * half_pi);
  cairo_arc(cr, r, r, r, 2 * half_pi, 3 * half_pi);
  cairo_close_path(cr);
}

Surface draw(int size) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  // Declared after the surface, so the context is released first.
  const std::unique_ptr<cairo_t, ContextFree> owned(cairo_create(surface.get()));
  cairo_t* cr = owned.get();
  // From here on all lengths are in the 48 units, line widths included: at size 16 the scale is
  // 1/3 and a route is about 1.8 pixels wide.
  cairo_scale(cr, size / kUnits, size / kUnits);
  rounded_square(cr);
  set_colour(cr, kAccent);
  cairo_fill(cr);

  cairo_move_to(cr, kRoutes[0].x, kRoutes[0].y);
  for (std::size_t i = 1; i < kRoutes.size(); ++i) cairo_line_to(cr, kRoutes[i].x, kRoutes[i].y);
  cairo_set_line_width(cr, kRouteWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_colour(cr, kInk);
  cairo_stroke(cr);

  for (const Disc& disc : kDiscs) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, disc.centre.x, disc.centre.y, disc.radius, 0, 2 * std::numbers::pi);
    set_colour(cr, disc.colour);
    cairo_fill(cr);
  }
  // Completes pending drawing, which cairo requires before the pixel memory is read directly, as
  // mark_rgba() does.
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace

std::string mark_svg() {
  std::string route;
  // Gives "M11 11.5 L24 36.5 L37 11.5"; only the first point finds the route empty and gets the
  // "M".
  for (const Point& p : kRoutes) route += (route.empty() ? "M" : " L") + number(p.x) + " " + number(p.y);
  // The 48s are written out here and have to follow kUnits.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\">";
  svg += "<rect width=\"48\" height=\"48\" rx=\"" + number(kCornerRadius) + "\" fill=\"" + kAccent.hex + "\"/>";
  svg += "<path d=\"" + route + "\" fill=\"none\" stroke=\"" + kInk.hex + "\" stroke-width=\"" + number(kRouteWidth) +
         "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
  for (const Disc& disc : kDiscs) {
    svg += "<circle cx=\"" + number(disc.centre.x) + "\" cy=\"" + number(disc.centre.y) + "\" r=\"" +
           number(disc.radius) + "\" fill=\"" + disc.colour.hex + "\"/>";
  }
  return svg + "</svg>\n";
}

std::vector<std::uint8_t> mark_rgba(int size) {
  const Surface surface = draw(size);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // A surface that could not be created has no pixel data, so the result is empty rather than an
  // image.
  if (data == nullptr) return {};
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Cairo's pixels: native-endian ARGB, colour premultiplied by alpha.
      std::uint32_t pixel = 0;
      // Rows are found by stride, which may be larger than size * 4. Copying the four bytes avoids
      // reading them through a pointer of another type.
      std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof pixel);
      const std::uint32_t alpha = pixel >> 24;
      for (const int shift : {16, 8, 0}) {
        const std::uint32_t channel = (pixel >> shift) & 0xff;
        // Undoes the premultiplication, rounded to nearest: channel 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. Alpha 0 is handled apart because it would divide by zero.
        out.push_back(static_cast<std::uint8_t>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha));
      }
      out.push_back(static_cast<std::uint8_t>(alpha));
    }
  }
  return out;
}

std::expected<std::string, std::string> mark_png(int size) {
  const Surface surface = draw(size);
  std::string png;
  // Cairo hands over the PNG in pieces; closure is the address of png passed below.
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), append, &png);
      status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("png encoding failed: ") + cairo_status_to_string(status));
  }
  return png;
}

}  // namespace vorn::desktop::art
