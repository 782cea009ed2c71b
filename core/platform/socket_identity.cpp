/*
 * Takes device and inode from fstat, which fails when the number is not open.
 */
#include "core/platform/socket_identity.hpp"

#include <sys/stat.h>

namespace vorn::core::platform {

std::optional<SocketIdentity> socket_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return SocketIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace vorn::core::platform
