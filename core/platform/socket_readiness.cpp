#include "core/platform/socket_readiness.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace vorn::core::platform {
namespace {
// A peer that keeps sending is not read for ever; what it sends after the
// shut-down cannot make the socket look open again.
constexpr int kMaxDrainReads = 64;

// What the socket has to report at this moment, of `events` (and a
// failure, which a socket that cannot be looked at counts as); 0 for
// nothing.
short poll_now(int fd, short events) {
  pollfd watch{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return POLLERR;
  return ready > 0 ? watch.revents : 0;
}

}  // namespace

bool readable_now(int fd) { return poll_now(fd, POLLIN) != 0; }

bool peer_closed(int fd) { return (poll_now(fd, POLLRDHUP) & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0; }

void shut_and_drain(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  std::array<char, 16 * 1024> sink;
  for (int i = 0; i < kMaxDrainReads; ++i) {
    const ssize_t got = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace vorn::core::platform
