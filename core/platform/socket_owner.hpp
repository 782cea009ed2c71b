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

// One TCP socket as `<proc_root>/net/tcp` or `tcp6` shows it.
struct TcpSocketRow {
  uid_t uid = 0;
  // 0 when no process holds the socket: it was closed and lingers (its uid
  // may then read 0, whoever made it), or it waits to be accepted.
  unsigned long inode = 0;
};

// The row of the socket whose own end is `local_ip`:`local_port` and whose
// other end is `remote_ip`:`remote_port`, read from `<proc_root>/net/tcp` and
// `tcp6` (a dual-stack socket shows IPv4 addresses as ::ffff:a.b.c.d). None
// when no row matches.
std::optional<TcpSocketRow> tcp_socket_row(std::string_view local_ip, std::uint16_t local_port,
                                           std::string_view remote_ip, std::uint16_t remote_port,
                                           const std::filesystem::path& proc_root = "/proc");

// The uid of the socket that serves the other end of `connection`. The row of
// an accepted connection carries the listener's uid as soon as the handshake
// is done, before the server accepts it. None when no row matches.
std::optional<uid_t> tcp_server_owner(const TcpConnection& connection,
                                      const std::filesystem::path& proc_root = "/proc");

}  // namespace vorn::core::platform
