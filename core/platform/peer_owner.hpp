#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace vorn::core::platform {

// Who holds the other end of a connected TCP socket on this machine (a
// loopback connection's peer). Tests replace it.
class PeerOwner {
 public:
  virtual ~PeerOwner() = default;

  // The uid of the socket at the other end of the connected socket `fd`.
  // None when no process holds that socket any more (a closed socket that
  // lingers shows uid 0, whoever made it) or when the kernel cannot tell.
  virtual std::optional<uid_t> uid_of_peer(int fd) const = 0;
};

// Where the kernel's answer is read.
enum class PeerOwnerSource {
  // One sock_diag exchange by the connection's addresses and ports, a hash
  // look-up in the kernel; the rows of `<proc_root>/net/tcp{,6}` where the
  // kernel has no TCP sock_diag.
  SockDiag,
  // Only the rows of `<proc_root>/net/tcp{,6}`: every socket of the network
  // namespace is listed per look-up.
  ProcTable,
};

std::shared_ptr<const PeerOwner> kernel_peer_owner(PeerOwnerSource source = PeerOwnerSource::SockDiag,
                                                   std::filesystem::path proc_root = "/proc");

}  // namespace vorn::core::platform
