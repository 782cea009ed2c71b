#pragma once

#include <functional>
#include <utility>

namespace vorn::desktop::tray {

// The refresh loop's wake-up with one stored permit. Main thread only; other
// threads post their notify to the main loop.
class RefreshSignal {
 public:
  // Ends the current wait at once, or stores one permit for the next wait;
  // several notifications before a wait leave one permit.
  void notify() {
    if (waiter_) {
      std::exchange(waiter_, nullptr)();
      return;
    }
    permit_ = true;
  }

  // Begins a wait: true (and the permit used up) when one is stored;
  // otherwise `on_wake` runs at the next notify unless the wait is ended.
  bool wait(std::function<void()> on_wake) {
    if (std::exchange(permit_, false)) return true;
    waiter_ = std::move(on_wake);
    return false;
  }
  void end_wait() { waiter_ = nullptr; }

 private:
  bool permit_ = false;
  std::function<void()> waiter_;
};

}  // namespace vorn::desktop::tray
