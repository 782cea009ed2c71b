#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "desktop/art/product_mark.hpp"
#include "desktop/glib/handle.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::art {
namespace {

using Pixels = std::vector<std::uint8_t>;

glib::Handle<GdkPixbuf> decoded(const std::string& bytes, const char* type, int size) {
  glib::Handle<GError> error;
  auto loader = glib::adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  EXPECT_TRUE(loader) << (error ? error->message : "");
  if (!loader) return {};
  gdk_pixbuf_loader_set_size(loader.get(), size, size);
  const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                            error.out()) &&
                    gdk_pixbuf_loader_close(loader.get(), error.out());
  EXPECT_TRUE(read) << (error ? error->message : "");
  GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return image ? glib::retain(image) : glib::Handle<GdkPixbuf>{};
}

Pixels pixels_of(GdkPixbuf* image) {
  const int size = gdk_pixbuf_get_width(image);
  Pixels out;
  for (int y = 0; y < size; ++y) {
    const guchar* row = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image);
    out.insert(out.end(), row, row + size * 4);
  }
  return out;
}

std::array<std::uint8_t, 4> at(const Pixels& pixels, int size, int x, int y) {
  const auto i = static_cast<std::size_t>(y * size + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// The pages' accent colour, `--orange` in the pages' style sheet.
std::array<std::uint8_t, 4> page_accent() {
  const std::string css = testkit::read_file(std::filesystem::path(VORN_SOURCE_DIR) / "desktop/ui/styles.css");
  static const std::regex orange(R"(--orange:\s*#([0-9a-fA-F]{6});)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(css, m, orange));
  const unsigned long rgb = std::stoul(m[1].str(), nullptr, 16);
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), 255};
}

// Writes the picture, and one enlarged without smoothing (each pixel a
// square), under the build tree for a person to look at.
void keep_picture(const std::string& png, int size) {
  const auto folder = std::filesystem::path(VORN_BINARY_DIR) / "screenshots" / "mark";
  std::filesystem::create_directories(folder);
  const std::string name = "mark-" + std::to_string(size);
  testkit::write_file(folder / (name + ".png"), png);
  auto image = decoded(png, "png", size);
  const int zoom = std::max(1, 256 / size);
  auto large = glib::adopt(gdk_pixbuf_scale_simple(image.get(), size * zoom, size * zoom, GDK_INTERP_NEAREST));
  gdk_pixbuf_save(large.get(), (folder / (name + "-enlarged.png")).c_str(), "png", nullptr, nullptr);
}

TEST(ProductMark, IsTheAccentTileOfThePages) {
  constexpr int kSize = 48;
  const Pixels mark = mark_rgba(kSize);
  // Inside the tile, left of the routes; the corners stay clear.
  EXPECT_EQ(at(mark, kSize, 4, 30), page_accent());
  EXPECT_EQ(at(mark, kSize, 0, 0)[3], 0);
  EXPECT_NE(mark_svg().find("fill=\"#ff6b35\""), std::string::npos);
}

// Every size is the scalable drawing, smoothed: what librsvg draws of the
// SVG at that size, give or take how the two smooth an edge (a few pixels
// where the light disc meets the routes differ by up to 30 levels), with
// partly covered pixels along the edges rather than a one-bit edge.
TEST(ProductMark, EachSizeIsTheScalableDrawingSmoothed) {
  for (const int size : kMarkSizes) {
    SCOPED_TRACE(size);
    const auto png = mark_png(size);
    ASSERT_TRUE(png) << png.error();
    auto image = decoded(*png, "png", size);
    ASSERT_TRUE(image);
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image.get()));
    const Pixels drawn = pixels_of(image.get());
    EXPECT_EQ(drawn, mark_rgba(size));

    auto scalable = decoded(mark_svg(), "svg", size);
    ASSERT_TRUE(scalable);
    const Pixels want = pixels_of(scalable.get());
    int far = 0;
    for (std::size_t i = 0; i < want.size(); i += 4) {
      // Colour counts only where a pixel is mostly covered.
      const bool covered = want[i + 3] > 128 && drawn[i + 3] > 128;
      for (std::size_t c = covered ? 0 : 3; c < 4; ++c) far += std::abs(int{drawn[i + c]} - int{want[i + c]}) > 40;
    }
    EXPECT_EQ(far, 0);

    int partly = 0;
    for (std::size_t i = 3; i < drawn.size(); i += 4) partly += drawn[i] > 0 && drawn[i] < 255;
    EXPECT_GE(partly, 8) << "the rounded corners alone are partly covered";
    if (size == 16 || size == 32 || size == 256) keep_picture(*png, size);
  }
}

}  // namespace
}  // namespace vorn::desktop::art
