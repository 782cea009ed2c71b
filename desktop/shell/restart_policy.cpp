/*
 * Turns each end of the daemon into a wait or a decision to give up.
 */
#include "desktop/shell/restart_policy.hpp"

#include <algorithm>

namespace vorn::desktop::shell {

std::optional<std::chrono::milliseconds> RestartPolicy::after_end(Clock::time_point now, Clock::duration ran_for) {
  if (ran_for >= kSteadyRun) next_wait_ = kFirstWait;
  if (ends_.record(now)) return std::nullopt;
  // Taken before doubling: waits run 1, 2, 4 s.
  const auto wait = next_wait_;
  next_wait_ = std::min(next_wait_ * 2, kLongestWait);
  return wait;
}

void RestartPolicy::reset() {
  ends_.clear();
  next_wait_ = kFirstWait;
}

}  // namespace vorn::desktop::shell
