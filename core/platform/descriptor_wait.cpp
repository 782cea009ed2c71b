/*
 * Blocks a thread on several descriptors at once, with an eventfd as the means to end such a wait
 * from another thread.
 */
#include "core/platform/descriptor_wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vorn::core::platform {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC)) {}

void WakeEvent::raise() {
  // An eventfd takes 8-byte writes and adds them to its counter; nothing here reads it back to
  // zero, so it stays readable.
  const std::uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

std::vector<int> wait_until_readable(std::span<const int> fds) {
  std::vector<pollfd> watched;
  watched.reserve(fds.size());
  for (const int fd : fds) watched.push_back({fd, POLLIN, 0});
  while (::poll(watched.data(), watched.size(), -1) < 0) {
    if (errno != EINTR) return {};
  }
  std::vector<int> ready;
  for (const pollfd& one : watched) {
    // poll also reports POLLHUP and POLLERR unasked, so a closed writer counts as ready.
    if (one.revents != 0) ready.push_back(one.fd);
  }
  return ready;
}

}  // namespace vorn::core::platform
