#pragma once

#include <cstdint>

namespace vorn::testkit {

// The sockets a user's own tools reach a loopback server with.
enum class LoopbackClient {
  IPv4,
  // An IPv6 socket to ::ffff:127.0.0.1, as Java and .NET reach 127.0.0.1.
  MappedIPv6,
  // Bound to the loopback interface (SO_BINDTODEVICE), as `curl --interface lo`.
  IPv4OnLo,
  IPv6,
  IPv6OnLo,
};

const char* client_name(LoopbackClient kind);

// Whether the server for `kind` listens on ::1 rather than 127.0.0.1.
bool on_ipv6_loopback(LoopbackClient kind);

// A socket of that kind connected to the loopback server at `port`; -1 when
// it could not connect. System calls only, so a forked child may call it.
int connect_loopback(LoopbackClient kind, std::uint16_t port);

}  // namespace vorn::testkit
