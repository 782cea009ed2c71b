#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vorn::core::platform {

// One TCP connection as its client sees it: the server's address and port,
// and the client's own.
struct TcpConnection {
  std::string_view server_ip;
  std::uint16_t server_port = 0;
  std::string_view client_ip;
  std::uint16_t client_port = 0;
};

// The uid of the socket that serves the other end of `connection`, read from
// `<proc_root>/net/tcp` and `tcp6` (a dual-stack listener shows IPv4 peers as
// ::ffff:a.b.c.d). The row of an accepted connection carries the listener's
// uid as soon as the handshake is done, before the server accepts it. None
// when no row matches.
std::optional<uid_t> tcp_server_owner(const TcpConnection& connection,
                                      const std::filesystem::path& proc_root = "/proc");

}  // namespace vorn::core::platform
