/*
 * Resolves a host into socket addresses and tests whether a TCP connection to one of them comes up
 * in time. The connecting is done in connect_within(), which starts a non-blocking connect and
 * leaves the waiting to wait_connected(); connects_within() only asks whether a descriptor came
 * back. No connection state is kept between calls.
 */
#include "core/platform/tcp_probe.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <memory>

#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {
namespace {

struct AddrinfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoFree>;

// Waits for a non-blocking connect to finish, retrying interrupted waits
// with what is left of the limit.
bool wait_connected(int fd, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so interruptions cannot stretch the limit: with 500 ms given and a
  // signal after 200, the next poll gets at most 300.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd watch{fd, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A refused connect makes the socket ready too, so only SO_ERROR tells success from failure.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
}

}  // namespace

std::vector<SocketAddress> SystemTcpProbe::resolve(const std::string& host, std::uint16_t port) const {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver could list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0) return {};
  const AddrinfoList list(raw);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    addresses.push_back(SocketAddress::from(entry->ai_addr, entry->ai_addrlen));
  }
  return addresses;
}

bool SystemTcpProbe::connects_within(const SocketAddress& address, std::chrono::milliseconds limit) const {
  return static_cast<bool>(connect_within(address, limit));
}

UniqueFd connect_within(const SocketAddress& address, std::chrono::milliseconds limit) {
  UniqueFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return fd;
  // EINPROGRESS means the connect goes on in the background; any other error ends the attempt
  // without waiting.
  if (errno != EINPROGRESS || !wait_connected(fd.get(), limit)) return {};
  return fd;
}

const TcpProbe& system_tcp_probe() {
  static const SystemTcpProbe probe;
  return probe;
}

}  // namespace vorn::core::platform
