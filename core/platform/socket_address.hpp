#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::core::platform {

// One IPv4 or IPv6 endpoint, ready for connect(2) or bind(2).
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  static SocketAddress from(const sockaddr* address, socklen_t length);
  // From an address's text ("127.0.0.1", "::1") and a port; none when the
  // text is neither form.
  static std::optional<SocketAddress> parse(std::string_view ip, std::uint16_t port);

  int family() const { return storage.ss_family; }
  std::uint16_t port() const;
  // "127.0.0.1:443", "[::1]:443".
  std::string text() const;
};

}  // namespace vorn::core::platform
