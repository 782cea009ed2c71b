/*
 * Passes a short text through a pipe, where closing the writing end marks the text as complete.
 * The reader polls before each read, against a single deadline, and gives the text back only once
 * it sees that close; text cut off by the deadline or the limit is dropped.
 */
#include "core/platform/handed_secret.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "core/platform/descriptor_io.hpp"

namespace vorn::core::platform {

// Taking write_end by value closes it on return, on failure too; that close is what ends the
// reader's loop.
Status hand_secret(UniqueFd write_end, std::string_view secret) { return write_all(write_end.get(), secret); }

Result<std::string> take_handed_secret(int fd, std::size_t limit, std::chrono::milliseconds wait) {
  // Tested before UniqueFd takes the number, so a number that is not open is never closed.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return fail(CoreError::io_errno(EBADF));
  const UniqueFd owned(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string secret;
  std::array<char, 512> buffer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // Clamped at 0 because a negative timeout would make poll wait without limit.
    const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(CoreError::io_errno(errno));
    if (got == 0) return fail(CoreError::io_errno(ETIMEDOUT));
    const ssize_t read = ::read(fd, buffer.data(), buffer.size());
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (read < 0) return fail(CoreError::io_errno(errno));
    if (read == 0) return secret;
    // Checked before appending, so `secret` never exceeds the limit; a text of exactly `limit`
    // bytes passes.
    if (secret.size() + static_cast<std::size_t>(read) > limit) return fail(CoreError::io_errno(EMSGSIZE));
    secret.append(buffer.data(), static_cast<std::size_t>(read));
  }
}

}  // namespace vorn::core::platform
