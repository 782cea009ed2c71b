#pragma once

#include <span>
#include <vector>

#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// A descriptor that one thread makes readable, for good, so that the waits
// of others that include it (wait_until_readable) end. Without one from the
// kernel, raise() wakes nobody.
class WakeEvent {
 public:
  WakeEvent();

  int fd() const { return fd_.get(); }
  // Any thread.
  void raise();

 private:
  UniqueFd fd_;
};

// Waits, with no limit and again after a signal, until one or more of `fds`
// have something to read (bytes, their writer's close or an error), and
// returns those, in the order given. Nothing when the wait failed.
std::vector<int> wait_until_readable(std::span<const int> fds);

}  // namespace vorn::core::platform
