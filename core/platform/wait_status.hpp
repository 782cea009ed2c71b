#pragma once

#include <optional>

namespace vorn::core::platform {

// How a child process ended, as the status its wait reported tells.
struct ProcessEnd {
  // The signal that ended it; none when it exited.
  std::optional<int> signal;
  // The code it exited with; 0 when a signal ended it.
  int exit_code = 0;

  bool operator==(const ProcessEnd&) const = default;
};

// `wait_status` as waitpid() (or a GLib child watch) gives it for a process
// that ended.
ProcessEnd process_end_of(int wait_status);

}  // namespace vorn::core::platform
