/*
 * Sleeps in poll() for no longer than the time left, for callers that look again after each wake.
 */
#include "tests/desktop/kit/readable_before.hpp"

#include <poll.h>

namespace vorn::testkit {

bool readable_before(int fd, std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so 0.4 ms left waits 1 ms instead of counting as nothing.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd wake{fd, POLLIN, 0};
  ::poll(&wake, 1, static_cast<int>(left.count()));
  // Also true after a timeout or a signal; the deadline is judged at the next call.
  return true;
}

}  // namespace vorn::testkit
