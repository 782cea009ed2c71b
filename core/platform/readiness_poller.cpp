/*
 * Combines an epoll set with an eventfd of its own, so one blocking wait covers both the watched
 * descriptors and a ring from another thread. The eventfd is registered at creation; a write to it
 * ends epoll_wait, and the waiting thread drains it and leaves it out of the results. Watched
 * descriptors are known by number only and are not closed here.
 */
#include "core/platform/readiness_poller.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace vorn::core::platform {
namespace {

std::uint32_t interest(bool read, bool write) {
  std::uint32_t events = 0;
  if (read) events |= EPOLLIN;
  if (write) events |= EPOLLOUT;
  return events;
}

}  // namespace

Result<ReadinessPoller> ReadinessPoller::create() {
  UniqueFd poll_fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!poll_fd) return fail(CoreError::io_errno(errno));
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd) return fail(CoreError::io_errno(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_fd.get();
  if (::epoll_ctl(poll_fd.get(), EPOLL_CTL_ADD, wake_fd.get(), &ev) != 0) return fail(CoreError::io_errno(errno));
  return ReadinessPoller(std::move(poll_fd), std::move(wake_fd));
}

Status ReadinessPoller::watch(int fd, bool read, bool write) {
  epoll_event ev{};
  ev.events = interest(read, write);
  ev.data.fd = fd;
  if (::epoll_ctl(poll_fd_.get(), EPOLL_CTL_MOD, fd, &ev) == 0) return {};
  // ENOENT means the descriptor is not registered yet, so it is added; other errors go to the
  // caller.
  if (errno == ENOENT && ::epoll_ctl(poll_fd_.get(), EPOLL_CTL_ADD, fd, &ev) == 0) return {};
  return fail(CoreError::io_errno(errno));
}

void ReadinessPoller::forget(int fd) { ::epoll_ctl(poll_fd_.get(), EPOLL_CTL_DEL, fd, nullptr); }

std::size_t ReadinessPoller::wait(std::span<Event> out, std::optional<std::chrono::milliseconds> timeout) {
  std::array<epoll_event, 64> ready{};
  // At most 64 events per call, even for a larger span; being level-triggered, the rest show up in
  // the next call.
  const int max = static_cast<int>(std::min(out.size(), ready.size()));
  int timeout_ms = -1;
  // A negative time-out becomes 0, since -1 would make epoll_wait block forever.
  if (timeout) timeout_ms = static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, INT32_MAX));
  int n = ::epoll_wait(poll_fd_.get(), ready.data(), max, timeout_ms);
  if (n < 0) return 0;  // EINTR: the caller loops anyway
  std::size_t count = 0;
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = ready[static_cast<std::size_t>(i)];
    if (ev.data.fd == wake_fd_.get()) {
      std::uint64_t ignored;
      // The first read resets the counter, the next fails with EAGAIN. Left undrained, the eventfd
      // would end each later wait at once.
      while (::read(wake_fd_.get(), &ignored, sizeof ignored) > 0) {
      }
      continue;
    }
    out[count++] = Event{ev.data.fd, (ev.events & EPOLLIN) != 0, (ev.events & EPOLLOUT) != 0,
                         (ev.events & (EPOLLERR | EPOLLHUP)) != 0};
  }
  return count;
}

void ReadinessPoller::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_.get(), &one, sizeof one);
}

}  // namespace vorn::core::platform
