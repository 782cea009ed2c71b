/*
 * Holds small process-wide calls and the fork into the background. Parent and child share a pipe:
 * the child keeps the writing end, and the parent blocks on the reading end until a byte or end of
 * file arrives, then exits without returning to its caller.
 */
#include "core/platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/platform/pipe.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/platform/wait_status.hpp"

namespace vorn::core::platform {

std::int64_t current_pid() { return static_cast<std::int64_t>(::getpid()); }

uid_t current_uid() { return ::geteuid(); }

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

[[noreturn]] void wait_for_child_then_exit(pid_t child, UniqueFd ready) {
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(ready.get(), &byte, 1);
  } while (got < 0 && errno == EINTR);
  // One byte means report_ready ran. End of file means the writing end closed without it, so the
  // child's status is awaited instead.
  if (got == 1) std::_Exit(0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const ProcessEnd end = process_end_of(status);
  // Exit code 3 is passed on as 3; an end by signal becomes 1. _Exit skips atexit handlers and
  // stdio flushing, which the child has copies of.
  std::_Exit(end.signal ? 1 : end.exit_code);
}

void redirect_to_null(int fd, int flags) {
  UniqueFd null(::open("/dev/null", flags | O_CLOEXEC));
  if (null) ::dup2(null.get(), fd);
}

}  // namespace

Result<BackgroundChild> BackgroundChild::fork_into_background() {
  auto ready = Pipe::open();
  if (!ready) return std::unexpected(ready.error());
  UniqueFd read_end = std::move(ready->read_end);
  UniqueFd write_end = std::move(ready->write_end);
  const pid_t child = ::fork();
  if (child < 0) return fail(CoreError::io_errno(errno));
  if (child > 0) {
    // While the parent held its own copy, its read would never see end of file if the child died.
    write_end.reset();
    wait_for_child_then_exit(child, std::move(read_end));
  }
  read_end.reset();
  ::setsid();
  return BackgroundChild(write_end.release());
}

// The source is left with -1, so its destructor does not close the pipe and wake the parent early.
BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept
    : ready_fd_(std::exchange(other.ready_fd_, -1)) {}

BackgroundChild::~BackgroundChild() {
  if (ready_fd_ >= 0) ::close(ready_fd_);
}

void BackgroundChild::report_ready() {
  if (ready_fd_ < 0) return;
  const char byte = 1;
  while (::write(ready_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(ready_fd_);
  // Makes a second call return at once and keeps the destructor from closing the number again.
  ready_fd_ = -1;
  redirect_to_null(STDIN_FILENO, O_RDONLY);
  redirect_to_null(STDOUT_FILENO, O_WRONLY);
  redirect_to_null(STDERR_FILENO, O_WRONLY);
}

}  // namespace vorn::core::platform
