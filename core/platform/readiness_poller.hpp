#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// Level-triggered readiness of a set of descriptors that someone else owns,
// plus a wake-up that any thread may ring. One thread waits; `watch`,
// `forget` and `wait` belong to that thread, `wake` to everyone.
class ReadinessPoller {
 public:
  struct Event {
    int fd = -1;
    bool readable = false;
    bool writable = false;
    bool failed = false;  // error or hang-up
  };

  static Result<ReadinessPoller> create();

  // Starts or changes the watch of `fd`; with neither interest the descriptor
  // stays registered but reports only failures.
  Status watch(int fd, bool read, bool write);
  void forget(int fd);

  // Waits until a descriptor is ready, `wake` was called or the time-out
  // passes (none: no time-out), and fills `out`. A wake-up is consumed and
  // not reported as an event. Returns the number of events.
  std::size_t wait(std::span<Event> out, std::optional<std::chrono::milliseconds> timeout);

  void wake();

  // The poller's own descriptor: readable while any watched descriptor is
  // ready, so an event loop can watch the whole set through it.
  int native_handle() const { return poll_fd_.get(); }

 private:
  ReadinessPoller(UniqueFd poll_fd, UniqueFd wake_fd) : poll_fd_(std::move(poll_fd)), wake_fd_(std::move(wake_fd)) {}

  UniqueFd poll_fd_;
  UniqueFd wake_fd_;
};

}  // namespace vorn::core::platform
