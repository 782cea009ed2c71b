/*
 * Opens blocking TCP connections to a server on this machine through five kinds of socket, and
 * gives each kind a readable name. connect_loopback picks the address family, ties the socket to
 * the lo interface where asked, and connects. On success the caller owns the descriptor; a failure
 * after the socket was made closes it before -1 is returned.
 */
#include "tests/kit/loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vorn::testkit {

const char* client_name(LoopbackClient kind) {
  switch (kind) {
    case LoopbackClient::IPv4: return "IPv4";
    case LoopbackClient::MappedIPv6: return "IPv6 to ::ffff:127.0.0.1";
    case LoopbackClient::IPv4OnLo: return "IPv4 bound to lo";
    case LoopbackClient::IPv6: return "IPv6";
    case LoopbackClient::IPv6OnLo: return "IPv6 bound to lo";
  }
  return "?";
}

// MappedIPv6 gives false: its socket is IPv6, but the server it reaches listens on 127.0.0.1.
bool on_ipv6_loopback(LoopbackClient kind) {
  return kind == LoopbackClient::IPv6 || kind == LoopbackClient::IPv6OnLo;
}

int connect_loopback(LoopbackClient kind, std::uint16_t port) {
  const bool v4 = kind == LoopbackClient::IPv4 || kind == LoopbackClient::IPv4OnLo;
  const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (kind == LoopbackClient::IPv4OnLo || kind == LoopbackClient::IPv6OnLo) {
    constexpr char kLo[] = "lo";
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, kLo, sizeof kLo) != 0) {
      ::close(fd);
      return -1;
    }
  }
  int connected = -1;
  if (v4) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    if (kind == LoopbackClient::MappedIPv6) {
      // Ten zero bytes, two of 0xff, then the four IPv4 bytes. The kernel carries such a
      // connection over IPv4.
      const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
      std::memcpy(&to.sin6_addr, mapped, sizeof mapped);
    } else {
      to.sin6_addr = in6addr_loopback;
    }
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (connected != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vorn::testkit
