#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/platform/session_child.hpp"

namespace vorn::desktop::shell {

// What answers on 127.0.0.1:7878.
struct PortListener {
  // Something accepted a connection within 300 ms.
  bool found = false;
  // Its owner, when known.
  std::optional<uid_t> owner;
};

// Makes sure a daemon listens on 127.0.0.1:7878 when the desktop starts, and
// stops at the end the one this run started. A daemon that was already
// listening (any listener counts) is never touched; one of another account
// is named in a WARN line, since the daemon cannot start there.
class DaemonLauncher {
 public:
  struct Options {
    // Who accepts a connection to 127.0.0.1:7878 within 300 ms.
    std::function<PortListener()> probe;
    // The desktop's own program file.
    std::function<std::optional<std::filesystem::path>()> own_program;
    // How long a stopped daemon gets between SIGTERM and SIGKILL.
    std::chrono::milliseconds stop_grace{5000};
  };

  DaemonLauncher();
  explicit DaemonLauncher(Options options) : options_(std::move(options)) {}

  // Probes, and when nothing listens starts `vorn-daemon` from the desktop's
  // own folder. Logs the outcome; never fails. On the main thread: the
  // daemon ends when the thread that started it ends.
  void ensure_running();

  // At the final exit: SIGTERM to the daemon this run started, SIGKILL after
  // the grace, reaped either way, and the line saying so. Nothing for a
  // daemon found listening.
  void stop_started();

  bool started() const { return child_.has_value(); }

 private:
  void launch();

  Options options_;
  std::optional<core::platform::SessionChild> child_;
};

}  // namespace vorn::desktop::shell
