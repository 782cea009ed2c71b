/*
 * Keeps a bounded queue of log lines behind one mutex: push drops the oldest when full, tail
 * copies out the newest.
 */
#include "daemon/logging/log_ring.hpp"

#include <algorithm>

namespace vorn::daemon {

void LogRing::push(LogLine line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
  ++total_;
}

LogTail LogRing::tail(std::uint64_t n) const {
  std::lock_guard lock(mutex_);
  const std::size_t held = lines_.size();
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, held));
  LogTail out;
  out.lines.assign(lines_.end() - static_cast<std::ptrdiff_t>(k), lines_.end());
  // total_ counts each push, so it exceeds held once a line was dropped: after 2001 pushes even
  // tail(2000) is truncated.
  out.truncated = k < held || total_ > held;
  return out;
}

}  // namespace vorn::daemon
