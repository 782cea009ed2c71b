#include "core/platform/thread_priority.hpp"

#include <sched.h>

#include <cerrno>

namespace vorn::core::platform {

Status run_this_thread_as_batch() {
  const sched_param param{};
  // On Linux, 0 is the calling thread, not the whole process.
  if (::sched_setscheduler(0, SCHED_BATCH, &param) != 0) return fail(CoreError::io_errno(errno));
  return {};
}

}  // namespace vorn::core::platform
