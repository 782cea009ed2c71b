/*
 * Records how one window looks over time from a background thread, and compares, searches and
 * saves the pictures it took. FrameWatch starts its thread on construction; run() reads the window
 * through a Grabber, keeps a picture only when it differs from the one kept before, and reports
 * progress through atomics that other threads may read meanwhile. The list of pictures belongs to
 * that thread until stop() has joined it. The colour tests first cut their area to the picture
 * with clip(), so a caller may pass an area larger than the window.
 */
#include "bench/desktop/frames.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vorn::bench {
namespace {

constexpr auto kReadEvery = std::chrono::milliseconds(10);

// One shared-memory image of the window's size, made again when it changes.
class Grabber {
 public:
  Grabber() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
    shm_ = XShmQueryExtension(display_) == True;
  }
  ~Grabber() {
    drop();
    XCloseDisplay(display_);
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // The window's picture; none while it cannot be read (unmapped, gone).
  std::optional<Picture> grab(unsigned long window) {
    // Checked on each read, as the window may be resized or unmapped between two of them; the size
    // found here also decides whether the shared image still fits.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    XImage* image = read(window, attributes);
    if (image == nullptr) return std::nullopt;
    Picture picture{Clock::now(), image->width, image->height, {}};
    picture.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
      std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * image->width;
      // Rows are copied one by one because bytes_per_line may hold padding beyond width * 4. The
      // mask drops the top byte, which is no part of 0xRRGGBB and would make equal colours compare
      // as different.
      if (image->bits_per_pixel == 32) {
        std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                    static_cast<std::size_t>(image->width) * 4);
        for (int x = 0; x < image->width; ++x) row[x] &= 0xffffff;
      } else {
        for (int x = 0; x < image->width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff);
      }
    }
    // An image from XGetImage is ours to free after each read; the shared one stays for the next
    // read and is freed by drop().
    if (image != shm_image_) XDestroyImage(image);
    return picture;
  }

  Display* display() const { return display_; }

 private:
  XImage* read(unsigned long window, const XWindowAttributes& attributes) {
    if (!shm_) {
      return XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                       static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    // The segment is sized for one picture, so a new window size needs a new one; while the size
    // stays, each read reuses it.
    if (shm_image_ == nullptr || shm_image_->width != attributes.width || shm_image_->height != attributes.height) {
      drop();
      shm_image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                   nullptr, &segment_, static_cast<unsigned>(attributes.width),
                                   static_cast<unsigned>(attributes.height));
      if (shm_image_ == nullptr) return nullptr;
      segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shm_image_->bytes_per_line) * shm_image_->height,
                              IPC_CREAT | 0600);
      segment_.shmaddr = shm_image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
      segment_.readOnly = False;
      XShmAttach(display_, &segment_);
      // Waits until the server has handled the attach, so that the removal below cannot come
      // before it.
      XSync(display_, False);
      // Removed at once: it goes when both sides have let go of it.
      shmctl(segment_.shmid, IPC_RMID, nullptr);
    }
    return XShmGetImage(display_, window, shm_image_, 0, 0, AllPlanes) ? shm_image_ : nullptr;
  }

  // The server's side is detached first, then our header and our mapping go. Without an image it
  // does nothing, so the first read and the destructor may call it freely.
  void drop() {
    if (shm_image_ == nullptr) return;
    XShmDetach(display_, &segment_);
    XDestroyImage(shm_image_);  // does not free the shared data
    shmdt(segment_.shmaddr);
    shm_image_ = nullptr;
  }

  Display* display_;
  bool shm_ = false;
  XShmSegmentInfo segment_{};
  XImage* shm_image_ = nullptr;
};

// Cuts width and height only; x and y stay as given and must not be negative. In a picture 900
// wide, the default width of 65536 becomes 900 at x 0 and 700 at x 200; at x 1000 it becomes 0, an
// empty area.
Area clip(const Picture& picture, Area area) {
  area.width = std::max(0, std::min(area.width, picture.width - area.x));
  area.height = std::max(0, std::min(area.height, picture.height - area.y));
  return area;
}

}  // namespace

// The thread starts in the initialiser list and uses the other members at once, so thread_ has to
// stay the last member declared.
FrameWatch::FrameWatch(unsigned long window, Area drawn, Area content)
    : window_(window), drawn_area_(drawn), content_(content), thread_([this] { run(); }) {}

FrameWatch::~FrameWatch() { stop(); }

// Returns once the read and pause under way are over. The pictures are moved out, so they can be
// had once; the destructor's later call finds no thread to join.
std::vector<Picture> FrameWatch::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  return std::move(pictures_);
}

void FrameWatch::run() {
  Grabber grabber;
  // A window gone meanwhile is an error for the X server, not for us.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  while (!stopping_) {
    auto picture = grabber.grab(window_);
    // Compared with the last kept picture only: a window that goes from A to B and back to A gives
    // three pictures.
    if (picture && (pictures_.empty() || pictures_.back().width != picture->width ||
                    pictures_.back().height != picture->height || pictures_.back().pixels != picture->pixels)) {
      const bool first_drawn = !drawn_ && has_two_colours(*picture, drawn_area_);
      if (first_drawn) drawn_ = true;
      // pictures_ may still be empty at the first drawn picture, and then first_drawn settles the
      // test before back() is reached. Later, drawn_ being set means that at least one picture was
      // kept.
      if (first_drawn || (drawn_ && !same_in(pictures_.back(), *picture, content_))) {
        last_change_ = picture->at.time_since_epoch().count();
      }
      pictures_.push_back(std::move(*picture));
    }
    std::this_thread::sleep_for(kReadEvery);
  }
  XSetErrorHandler(previous);
}

bool has_two_colours(const Picture& picture, Area area) {
  // An empty area has to be answered before the first pixel is read, as that pixel could lie
  // outside the picture.
  area = clip(picture, area);
  if (area.width == 0 || area.height == 0) return false;
  const std::uint32_t first = picture.at_xy(area.x, area.y);
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (picture.at_xy(x, y) != first) return true;
    }
  }
  return false;
}

// Pictures of different sizes are never the same, whatever the area; with equal sizes, an area
// that is empty after the cut counts as the same.
bool same_in(const Picture& a, const Picture& b, Area area) {
  if (a.width != b.width || a.height != b.height) return false;
  area = clip(a, area);
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (a.at_xy(x, y) != b.at_xy(x, y)) return false;
    }
  }
  return true;
}

std::optional<int> row_of_colour(const Picture& picture, int x, int y_from, std::uint32_t colour) {
  if (x < 0 || x >= picture.width) return std::nullopt;
  for (int y = std::max(0, y_from); y < picture.height; ++y) {
    if (picture.at_xy(x, y) != colour) continue;
    int end = y;
    while (end + 1 < picture.height && picture.at_xy(x, end + 1) == colour) ++end;
    // A run on rows 40 to 59 gives (40 + 59) / 2 = 49. If y_from falls inside a run, the part
    // above it is not counted.
    return (y + end) / 2;
  }
  return std::nullopt;
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
  std::vector<guchar> rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<guchar>(picture.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<guchar>(picture.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<guchar>(picture.pixels[i]);
  }
  // The pixbuf borrows rgb's bytes without copying or freeing them, so rgb has to live until the
  // pixbuf is released.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                               picture.height, picture.width * 3, nullptr, nullptr);
  if (pixbuf == nullptr) return false;
  std::filesystem::create_directories(file.parent_path());
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) == TRUE;
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace vorn::bench
