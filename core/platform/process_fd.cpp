#include "core/platform/process_fd.hpp"

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <poll.h>

namespace vorn::core::platform {

UniqueFd process_fd(pid_t pid) { return UniqueFd(::pidfd_open(pid, 0)); }

bool signal_process(int pidfd, int sig) { return ::pidfd_send_signal(pidfd, sig, nullptr, 0) == 0; }

bool process_ended(int pidfd) {
  pollfd ready{pidfd, POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;
}

}  // namespace vorn::core::platform
