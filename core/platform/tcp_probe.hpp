#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/socket_address.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// The system calls of a TCP reachability probe: name resolution and a
// connect with a time limit. Tests replace either.
class TcpProbe {
 public:
  virtual ~TcpProbe() = default;

  // Every address of the host for the port, in the resolver's order; an IPv4
  // or IPv6 literal stands for itself. Empty when the host does not resolve.
  virtual std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) const = 0;

  // True when a TCP connection to the address is established within the
  // limit. The connection is closed at once; nothing is sent.
  virtual bool connects_within(const SocketAddress& address, std::chrono::milliseconds limit) const = 0;
};

// The system resolver and real sockets.
class SystemTcpProbe : public TcpProbe {
 public:
  std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) const override;
  bool connects_within(const SocketAddress& address, std::chrono::milliseconds limit) const override;
};

const TcpProbe& system_tcp_probe();

// A TCP connection to `address` once it is established within `limit`; an
// empty descriptor when it is not.
UniqueFd connect_within(const SocketAddress& address, std::chrono::milliseconds limit);

}  // namespace vorn::core::platform
