#include "core/platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorn::core::platform {

Status lower_this_thread_priority(int steps) {
  const pid_t thread = ::gettid();
  // -1 is also a nice value: only errno tells a failure.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (now == -1 && errno != 0) return fail(CoreError::io_errno(errno));
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(now + steps, 19)) != 0) {
    return fail(CoreError::io_errno(errno));
  }
  return {};
}

}  // namespace vorn::core::platform
