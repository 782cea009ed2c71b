/*
 * Waits for a text in a process's output by sleeping on inotify and counting again after each
 * wake-up; none when the limit passes first or inotify cannot be had.
 */
#include "bench/desktop/output_line.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

#include "tests/desktop/kit/readable_before.hpp"

namespace vorn::bench {

std::optional<std::chrono::steady_clock::time_point> wait_for_output_line(const testkit::DesktopProcess& process,
                                                                          std::string_view text,
                                                                          std::chrono::milliseconds limit) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // The output files sit directly in the process's root folder.
  ::inotify_add_watch(fd, process.root().c_str(), IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::chrono::steady_clock::time_point> seen;
  while (true) {
    // Counted with the watch already in place: a write after the count leaves an event that ends
    // the wait.
    if (process.count(text) > 0) {
      seen = std::chrono::steady_clock::now();
      break;
    }
    if (!testkit::readable_before(fd, deadline)) break;
    // Events left unread would keep fd readable and make the loop spin.
    std::array<char, 4096> drained;
    while (::read(fd, drained.data(), drained.size()) > 0) {
    }
  }
  ::close(fd);
  return seen;
}

}  // namespace vorn::bench
