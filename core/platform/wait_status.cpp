/*
 * Splits a wait status into the signal that ended the process or its exit code.
 */
#include "core/platform/wait_status.hpp"

#include <sys/wait.h>

namespace vorn::core::platform {

ProcessEnd process_end_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return {WTERMSIG(wait_status), 0};
  return {std::nullopt, WEXITSTATUS(wait_status)};
}

}  // namespace vorn::core::platform
