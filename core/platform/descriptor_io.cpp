/*
 * Wraps write and read on raw descriptors, so that callers need not handle signals and short
 * writes themselves.
 */
#include "core/platform/descriptor_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace vorn::core::platform {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io_errno(errno));
    }
    // Without this, a write that takes nothing would repeat for ever.
    if (n == 0) return fail(CoreError::io(IoError::from_code(std::make_error_code(std::errc::io_error))));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::optional<std::string_view> read_some(int fd, std::span<char> buffer) {
  const ssize_t got = ::read(fd, buffer.data(), buffer.size());
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::string_view();
  // A read of 0 bytes means the end, so `buffer` must not be empty: it would look like a closed
  // writer.
  if (got <= 0) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

}  // namespace vorn::core::platform
