#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/error.hpp"

namespace vorn::core::platform {

std::int64_t current_pid();

// The user this process acts as (its effective uid): the owner of the files
// and sockets it makes, and of a listener it may trust.
uid_t current_uid();

// Writing to a closed pipe or socket then fails with EPIPE instead of
// ending the process.
void ignore_broken_pipe();

// The background side of a fork into the background. The starting process
// stays in the foreground until the child calls `report_ready` (it then
// exits 0) or ends (it then exits with the child's status), so start-up
// errors still reach the caller's terminal.
class BackgroundChild {
 public:
  // Forks (call before any thread exists) and starts a new session in the
  // child. Returns only in the child.
  static Result<BackgroundChild> fork_into_background();

  BackgroundChild(BackgroundChild&& other) noexcept;
  BackgroundChild& operator=(BackgroundChild&&) = delete;
  ~BackgroundChild();

  // Releases the waiting parent and points standard input, output and error
  // at /dev/null.
  void report_ready();

 private:
  explicit BackgroundChild(int ready_fd) : ready_fd_(ready_fd) {}
  int ready_fd_ = -1;
};

}  // namespace vorn::core::platform
