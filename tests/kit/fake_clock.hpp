#pragma once

#include <chrono>
#include <mutex>

#include "core/clock.hpp"

namespace vorn::testkit {

// A clock that stands still until the test moves it. Both readings move
// together; the monotonic one starts at the real monotonic time.
class FakeClock final : public core::Clock {
 public:
  explicit FakeClock(core::UtcTime utc) : utc_(utc), steady_(std::chrono::steady_clock::now()) {}

  core::UtcTime utc_now() const override {
    std::lock_guard lock(mutex_);
    return utc_;
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }

  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    utc_ += step;
    steady_ += step;
  }
  void set_utc(core::UtcTime utc) {
    std::lock_guard lock(mutex_);
    utc_ = utc;
  }

 private:
  mutable std::mutex mutex_;
  core::UtcTime utc_;
  std::chrono::steady_clock::time_point steady_;
};

// The UTC instant of a calendar date and time of day.
inline core::UtcTime utc_at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace vorn::testkit
