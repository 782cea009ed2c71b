#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/process_command.hpp"
#include "core/platform/session_child.hpp"
#include "core/platform/unique_fd.hpp"
#include "desktop/shell/daemon_output.hpp"

typedef struct _GSource GSource;

namespace vorn::desktop::shell {

// Where the desktop's daemon listens.
inline constexpr char kDaemonHost[] = "127.0.0.1";
inline constexpr std::uint16_t kDaemonPort = 7878;

// What answers on 127.0.0.1:7878.
struct PortListener {
  // Something accepted a connection within 300 ms.
  bool found = false;
  // Its owner, when known.
  std::optional<uid_t> owner;
  // The process that listens, when it is one of ours.
  std::optional<pid_t> pid;
};

// How a daemon ended, as far as the desktop can tell.
struct DaemonEnd {
  pid_t pid = -1;
  // The wait status of a daemon the desktop started; none for one it found.
  std::optional<int> wait_status;
};

// The daemon's processes as the supervisor (daemon_supervisor.hpp) drives
// them: DaemonLauncher on the machine, a script in tests. Main thread only;
// an end is reported on the main loop.
class DaemonProcesses {
 public:
  using Ended = std::function<void(DaemonEnd)>;

  virtual ~DaemonProcesses() = default;
  // Who answers on 127.0.0.1:7878.
  virtual PortListener probe() = 0;
  // Starts vorn-daemon and watches it: `ended` once it ends. False (the
  // reason logged) when it could not be started.
  virtual bool start(Ended ended) = 0;
  // Watches the daemon found listening, process `pid`: `ended` once it
  // ends. False when it cannot be watched.
  virtual bool watch(pid_t pid, Ended ended) = 0;
  // Stops watching; stops the daemon the desktop started, if one runs.
  // Nothing is reported of it.
  virtual void stop() = 0;
  // The last lines the daemons the desktop started wrote, oldest first.
  virtual std::vector<std::string> last_lines() const = 0;
};

// vorn-daemon from the desktop's own folder: its output passed on through
// DaemonOutput, its end seen by a GLib child watch. A daemon found running
// is watched through a pidfd. Neither is polled.
//
// Each daemon started gets the stored key at its start over an inherited
// pipe (VORN_API_KEY_FD), never its command line. It runs with no
// arguments, unless a daemon found running ran with some: the desktop then
// starts it again as it was found (its key and --daemonize aside, see
// restart_arguments.hpp), or says why it cannot.
class DaemonLauncher final : public DaemonProcesses {
 public:
  // Called on the main thread with the writing end of the pipe whose
  // reading end the daemon just started has: writes the stored key there,
  // from any thread, or just closes it when there is none.
  using HandKey = std::function<void(core::platform::UniqueFd)>;

  struct Options {
    // Who accepts a connection to 127.0.0.1:7878 within 300 ms.
    std::function<PortListener()> probe;
    // The desktop's own program file.
    std::function<std::optional<std::filesystem::path>()> own_program;
    // How long a stopped daemon gets between SIGTERM and SIGKILL.
    std::chrono::milliseconds stop_grace{5000};
    HandKey hand_key;
    // What a process of ours was started as.
    std::function<core::Result<core::platform::ProcessCommand>(pid_t)> command_of = [](pid_t pid) {
      return core::platform::process_command(pid);
    };
  };

  explicit DaemonLauncher(HandKey hand_key);
  explicit DaemonLauncher(Options options) : options_(std::move(options)) {}
  ~DaemonLauncher() override;
  DaemonLauncher(const DaemonLauncher&) = delete;
  DaemonLauncher& operator=(const DaemonLauncher&) = delete;

  PortListener probe() override { return options_.probe(); }
  // On the main thread: the daemon ends when the thread that started it
  // ends.
  bool start(Ended ended) override;
  bool watch(pid_t pid, Ended ended) override;
  // With a daemon started, SIGTERM, SIGKILL after the grace, reaped either
  // way, and the line saying so.
  void stop() override;
  std::vector<std::string> last_lines() const override { return output_.last_lines(); }

 private:
  void unwatch();
  void ended(DaemonEnd end);
  void take_arguments_of_found(pid_t pid);

  Options options_;
  // What the daemons started from now on get: none, or the found daemon's.
  std::vector<std::string> arguments_;
  // Why the found daemon's arguments are not used; said again at the start.
  std::optional<std::string> arguments_unknown_;
  DaemonOutput output_;
  std::optional<core::platform::SessionChild> child_;
  core::platform::UniqueFd found_;
  GSource* watching_ = nullptr;
  pid_t watched_ = -1;
  Ended ended_;
};

}  // namespace vorn::desktop::shell
