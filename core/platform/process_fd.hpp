#pragma once

#include <sys/types.h>

#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// A pidfd of process `pid`: it names that process, and no other, until it
// is closed, whoever reaps it, and reads ready once the process has ended.
// Invalid when the process is gone or the kernel has no pidfds.
UniqueFd process_fd(pid_t pid);

// Sends `sig` to the process of `pidfd`; false when it has been reaped.
bool signal_process(int pidfd, int sig);

// Whether the process of `pidfd` has ended, without waiting; a pidfd that
// cannot be asked counts as ended.
bool process_ended(int pidfd);

}  // namespace vorn::core::platform
