#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vorn::desktop::background {

// A pending call; dropping it cancels the call if it has not run yet.
class ScheduledCall {
 public:
  virtual ~ScheduledCall() = default;
};

// Every wait of the tray's background work goes through this, so tests can
// drive time by hand. Main thread only: calls run on the main loop.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // The monotonic clock, which stands still while the machine sleeps.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Runs `fn` on the main loop once `delay` has passed.
  [[nodiscard]] virtual std::unique_ptr<ScheduledCall> after(std::chrono::milliseconds delay,
                                                            std::function<void()> fn) = 0;
};

// GLib monotonic timeouts on the default main context.
class GlibScheduler final : public Scheduler {
 public:
  std::chrono::steady_clock::time_point now() const override;
  std::unique_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

}  // namespace vorn::desktop::background
