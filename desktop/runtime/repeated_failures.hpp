#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace vorn::desktop::runtime {

// Failures counted over a sliding stretch of time: the limit is reached once
// `limit` of them fall within `window`. What the desktop gives up on after
// repeated failures (a window's web process, the daemon) counts with this.
class RepeatedFailures {
 public:
  using Clock = std::chrono::steady_clock;

  RepeatedFailures(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Records one failure at `now`; true when it is the limit's.
  bool record(Clock::time_point now) {
    times_.push_back(now);
    while (times_.size() > limit_ || now - times_.front() > window_) times_.pop_front();
    return times_.size() >= limit_;
  }

  // Forgets them all, as after the user asked to try again.
  void clear() { times_.clear(); }

  // How many of the last `limit` fell within the window of the last one.
  std::size_t recent() const { return times_.size(); }

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> times_;
};

}  // namespace vorn::desktop::runtime
