/*
 * Calls socket(2) and reads errno straight after a failure; the caller must close the descriptor.
 */
#include "core/platform/socket_open.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace vorn::core::platform {

std::expected<int, int> open_socket(int family, int type, int protocol) {
  const int fd = ::socket(family, type, protocol);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

}  // namespace vorn::core::platform
