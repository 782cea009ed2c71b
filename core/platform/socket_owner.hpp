#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/platform/socket_address.hpp"

namespace vorn::core::platform {

// The two ends of a TCP connection, as one of its sockets sees them.
struct TcpEnds {
  SocketAddress own;
  SocketAddress other;
};

// The ends of the connected TCP socket `fd`; none for anything else.
std::optional<TcpEnds> tcp_ends_of(int fd);

// What is known of the socket at the other end of a connection.
struct PeerOwner {
  // The uid of the process that holds it.
  std::optional<uid_t> uid;
  // No process holds it any more: the other end closed the connection
  // before it was looked up.
  bool closed = false;
};

// Who holds the sockets of this machine's TCP connections, as the kernel
// tells it: the one owner look-up of the daemon (who is at the other end of
// a connection it accepted) and of the desktop (who serves the connection
// it opened). Tests replace it.
class SocketOwners {
 public:
  virtual ~SocketOwners() = default;

  // The server's question: who holds the socket at the other end of the
  // accepted connection `fd`.
  virtual PeerOwner peer_of(int fd) const = 0;

  // The client's question: who serves the other end of the connection
  // `ends`: the process that accepted it or, while it waits to be accepted,
  // the one that listens for it. None when neither can be found.
  virtual std::optional<uid_t> server_of(const TcpEnds& ends) const = 0;

  // Who listens at `address`, or at the wildcard address that takes its
  // connections. None when nothing listens there.
  virtual std::optional<uid_t> listener_at(const SocketAddress& address) const = 0;
};

// Where the kernel's answers are read.
enum class OwnerSource {
  // One sock_diag exchange per question, a hash look-up in the kernel by
  // the socket's addresses; the rows of `<proc_root>/net/tcp{,6}` where the
  // kernel has no TCP sock_diag.
  SockDiag,
  // Only those rows: every socket of the network namespace is listed per
  // question.
  ProcTable,
};

// The inode of the socket listening at `address`, or at the wildcard address
// that takes its connections, as the rows of `<proc_root>/net/tcp{,6}` show
// it; none when nothing listens there (process_holding_socket() names its
// holder).
std::optional<unsigned long> listener_inode(const SocketAddress& address,
                                            const std::filesystem::path& proc_root = "/proc");

std::shared_ptr<const SocketOwners> kernel_socket_owners(OwnerSource source = OwnerSource::SockDiag,
                                                         std::filesystem::path proc_root = "/proc");

}  // namespace vorn::core::platform
