#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

// A window's picture as the X server holds it, 0xRRGGBB per pixel.
struct Picture {
  Clock::time_point at;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at_xy(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A part of a window: x, y, width and height, cut to the picture.
struct Area {
  int x = 0;
  int y = 0;
  int width = 1 << 16;
  int height = 1 << 16;
};

// Every distinct picture of one window from now until stop(), each with
// when it was first seen: read over a connection of its own to $DISPLAY
// every few milliseconds (shared memory where the server offers it, so a
// read costs the server one copy).
class FrameWatch {
 public:
  // `drawn`: the area that holds more than one colour once the window shows
  // a page; `content`: the area whose changes last_change() follows.
  FrameWatch(unsigned long window, Area drawn, Area content);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  // Whether a picture seen so far shows a page.
  bool drawn() const { return drawn_; }
  // When the content area last changed, once the page was drawn.
  Clock::time_point last_change() const { return Clock::time_point(Clock::duration(last_change_.load())); }

  // Stops reading; the pictures in the order seen.
  std::vector<Picture> stop();

 private:
  void run();

  unsigned long window_;
  Area drawn_area_;
  Area content_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drawn_{false};
  std::atomic<Clock::rep> last_change_{0};
  std::vector<Picture> pictures_;
  std::thread thread_;
};

// Whether the area holds more than one colour.
bool has_two_colours(const Picture& picture, Area area);
// Whether the two pictures are the same within the area.
bool same_in(const Picture& a, const Picture& b, Area area);
// The middle row of the first run of `colour` in column x (from y_from on);
// none when the column holds none.
std::optional<int> row_of_colour(const Picture& picture, int x, int y_from, std::uint32_t colour);

// Saves the picture as a PNG file; false when it could not.
bool save_png(const Picture& picture, const std::filesystem::path& file);

}  // namespace vorn::bench
