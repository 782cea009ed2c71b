#pragma once

#include <chrono>
#include <optional>

typedef struct _XDisplay Display;

namespace vorn::testkit {

// Hears top-level windows being mapped on $DISPLAY from the moment it is
// made. With no window manager a top-level is viewable once it is mapped.
class MapWatch {
 public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  struct Mapped {
    std::chrono::steady_clock::time_point at;
    unsigned long window = 0;
  };

  // When the next top-level window (not a popup) was mapped, and which.
  std::optional<Mapped> wait_for_map(std::chrono::milliseconds limit);

 private:
  Display* display_ = nullptr;
};

}  // namespace vorn::testkit
