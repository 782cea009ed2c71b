#pragma once

#include <cstdint>
#include <optional>

namespace vorn::core::platform {

// What tells an open socket from one opened later under the same number:
// its device and inode, which stay the socket's while it is open.
struct SocketIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const SocketIdentity&) const = default;
};

// The identity of what `fd` names now; none when it names nothing.
std::optional<SocketIdentity> socket_identity(int fd);

}  // namespace vorn::core::platform
